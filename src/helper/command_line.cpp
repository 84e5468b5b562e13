#include "helper/command_line.h"

#include <set>

#include "common/decimal.h"
#include "common/owner.h"
#include "common/protocol.h"

namespace corvane {
namespace {

constexpr std::int64_t kLongestSeconds = 86400;

std::optional<std::uint32_t> seconds(std::string_view text, std::int64_t least) {
  const auto value = parseDecimal(text);
  if (!value || *value < least || *value > kLongestSeconds) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace

std::optional<HelperCommand> parseCommandLine(std::span<const std::string_view> args,
                                              std::string* problem) {
  HelperCommand command;
  for (const std::string_view word : args) {
    if (word == "--help" || word == "--version") {
      command.mode = word == "--help" ? HelperCommand::Mode::help : HelperCommand::Mode::version;
      return command;
    }
  }
  bool ownerSeen = false;
  bool modeSeen = false;
  std::set<std::string_view> timesSeen;
  // The options that only the daemon takes: the watch's times and these.
  std::set<std::string_view> localSeen;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string_view word = args[at];
    std::uint32_t* time = word == "--watch-interval"      ? &command.watchInterval
                          : word == "--watch-grace"       ? &command.watchGrace
                          : word == "--services-interval" ? &command.servicesInterval
                          : word == "--tool-timeout"      ? &command.toolTimeout
                                                          : nullptr;
    if (time != nullptr) {
      if (!timesSeen.insert(word).second || at + 1 >= args.size()) return std::nullopt;
      const auto value = seconds(args[++at], word == "--watch-grace" ? 0 : 1);
      if (!value) return std::nullopt;
      *time = *value;
    } else if (word == "--port" || word == "--bypass") {
      if (!localSeen.insert(word).second || at + 1 >= args.size()) return std::nullopt;
      const std::string_view value = args[++at];
      if (word == "--port") {
        const auto port = protocol::parsePort(value);
        if (!port) return std::nullopt;
        command.local.port = *port;
      } else {
        BypassList list = parseBypassList(value);
        if (!list.problem.empty()) {
          if (problem != nullptr) *problem = std::move(list.problem);
          return std::nullopt;
        }
        command.local.bypass = std::move(list.entries);
      }
    } else if (word == "--keep-own-bypass" && localSeen.insert(word).second) {
      command.local.keepOwnBypass = true;
    } else if (word == "--owner" && !ownerSeen && at + 1 < args.size()) {
      const auto owner = parseOwner(args[++at]);
      if (!owner) return std::nullopt;
      command.owner = *owner;
      ownerSeen = true;
    } else if ((word == "--check" || word == "--restore") && !modeSeen) {
      command.mode = word == "--check" ? HelperCommand::Mode::check : HelperCommand::Mode::restore;
      modeSeen = true;
    } else if (word == "--drop-gone" && !command.dropGone) {
      command.dropGone = true;
    } else {
      return std::nullopt;
    }
  }
  if (!ownerSeen) return std::nullopt;
  if (command.dropGone && command.mode != HelperCommand::Mode::restore) return std::nullopt;
  if ((!timesSeen.empty() || !localSeen.empty()) && command.mode != HelperCommand::Mode::serve)
    return std::nullopt;
  return command;
}

}  // namespace corvane
