#include "args.h"

#include "common/decimal.h"
#include "common/owner.h"
#include "common/protocol.h"

namespace corvane::proxyctl {
namespace {

std::optional<Verb> verbNamed(std::string_view word) {
  if (word == protocol::kStatus) return Verb::status;
  if (word == protocol::kEnable) return Verb::enable;
  if (word == protocol::kRestore) return Verb::restore;
  if (word == "run") return Verb::run;
  if (word == "heal") return Verb::heal;
  return std::nullopt;
}

bool digitsOnly(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<uid_t> ownerFrom(std::string_view text) {
  // Only plain digits: no sign, unlike the helper's own command line.
  if (!digitsOnly(text)) return std::nullopt;
  const auto parsed = parseOwner(text);
  if (!parsed) return std::nullopt;
  return static_cast<uid_t>(*parsed);
}

std::optional<int> graceFrom(std::string_view text) {
  if (!digitsOnly(text)) return std::nullopt;
  const auto seconds = parseDecimal(text);
  if (!seconds || *seconds > kMaxGraceSeconds) return std::nullopt;
  return static_cast<int>(*seconds);
}

}  // namespace

std::optional<Invocation> parseArgs(std::span<const std::string_view> args, uid_t caller) {
  if (args.empty()) return std::nullopt;
  Invocation invocation;
  invocation.owner = caller;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    invocation.verb = args[0] == "--help" ? Verb::help : Verb::version;
    return invocation;
  }
  const auto verb = verbNamed(args[0]);
  if (!verb) return std::nullopt;

  invocation.verb = *verb;
  bool ownerSeen = false;
  bool graceSeen = false;
  std::size_t at = 1;
  while (at < args.size()) {
    const std::string_view option = args[at];
    if (option == "--" && *verb == Verb::run) break;
    if (at + 1 >= args.size()) return std::nullopt;
    const std::string_view value = args[at + 1];
    if (option == "--owner" && !ownerSeen) {
      const auto owner = ownerFrom(value);
      if (!owner) return std::nullopt;
      invocation.owner = *owner;
      ownerSeen = true;
    } else if (option == "--grace" && !graceSeen && *verb == Verb::heal) {
      const auto grace = graceFrom(value);
      if (!grace) return std::nullopt;
      invocation.graceSeconds = *grace;
      graceSeen = true;
    } else {
      return std::nullopt;
    }
    at += 2;
  }
  if (*verb == Verb::run) {
    // "--" and then at least the command itself.
    if (at + 1 >= args.size()) return std::nullopt;
    for (++at; at < args.size(); ++at) invocation.command.emplace_back(args[at]);
  }
  return invocation;
}

std::string_view requestWord(Verb verb) {
  switch (verb) {
    case Verb::status:
      return protocol::kStatus;
    case Verb::enable:
      return protocol::kEnable;
    case Verb::restore:
      return protocol::kRestore;
    default:
      return "";
  }
}

}  // namespace corvane::proxyctl
