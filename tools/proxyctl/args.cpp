#include "args.h"

#include <algorithm>
#include <array>

#include "common/decimal.h"
#include "common/owner.h"
#include "common/protocol.h"
#include "complain.h"
#include "shell_word.h"

namespace corvane::proxyctl {
namespace {

constexpr std::array<std::pair<std::string_view, Verb>, 7> kVerbs = {{
    {protocol::kStatus, Verb::status},
    {protocol::kEnable, Verb::enable},
    {protocol::kRestore, Verb::restore},
    {"run", Verb::run},
    {"heal", Verb::heal},
    {protocol::kWhy, Verb::why},
    {protocol::kVersion, Verb::helperVersion},
}};

// Words people try for a verb that is spelt otherwise here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSynonyms = {{
    {"disable", "restore"},
    {"off", "restore"},
    {"stop", "restore"},
    {"on", "enable"},
    {"start", "enable"},
    {"-h", "--help"},
    {"help", "--help"},
    {"-help", "--help"},
}};

std::optional<Verb> verbNamed(std::string_view word) {
  for (const auto& [name, verb] : kVerbs) {
    if (word == name) return verb;
  }
  return std::nullopt;
}

// Levenshtein distance, for suggesting a verb after a typing slip.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string unknownCommand(std::string_view word) {
  std::string problem = "unknown command '" + std::string(word) + "'";
  std::optional<std::string_view> guess;
  for (const auto& [said, meant] : kSynonyms) {
    if (word == said) guess = meant;
  }
  for (const auto& [name, verb] : kVerbs) {
    if (!guess && distance(word, name) <= 2) guess = name;
  }
  if (guess) problem += " (did you mean '" + std::string(*guess) + "'?)";
  return problem;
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

ParseResult refused(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

bool isOption(std::string_view word) {
  return word == "--owner" || word == "--grace" || word == "--port" ||
         word.starts_with("--owner=") || word.starts_with("--grace=") ||
         word.starts_with("--port=");
}

// "--owner=501" as the two words it must be.
std::optional<std::pair<std::string_view, std::string_view>> joined(std::string_view arg) {
  for (const std::string_view option : {"--owner", "--grace", "--port"}) {
    if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=')
      return std::pair{arg.substr(0, option.size()), arg.substr(option.size() + 1)};
  }
  return std::nullopt;
}

template <typename Words>
std::string commandLine(const Words& words) {
  std::string line = "corvane-proxyctl";
  for (const auto& word : words) line += " " + shellWord(word);
  return line;
}

// People write options first, as many tools allow; here the command comes
// first, so the refusal shows the same line in that order.
std::string optionFirst(std::span<const std::string_view> args) {
  std::size_t verbAt = args.size();
  for (std::size_t i = 1; i < args.size() && verbAt == args.size(); ++i) {
    if (verbNamed(args[i])) verbAt = i;
  }
  std::vector<std::string> reordered;
  reordered.emplace_back(verbAt < args.size() ? args[verbAt] : "COMMAND");
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i == verbAt) continue;
    const std::string_view arg = args[i];
    if (const auto words = joined(arg)) {
      // The two words it must be.
      reordered.emplace_back(words->first);
      reordered.emplace_back(words->second);
    } else {
      reordered.emplace_back(arg);
    }
  }
  return "options go after the command: " + commandLine(reordered);
}

// The helper answers no one but the user it serves, and never root: show the
// command that asks as that user instead, on a line of its own. Unnamed,
// the user is the one the installed helper serves, where that is known.
std::string rootRefused(std::span<const std::string_view> args, std::optional<uid_t> owner,
                        std::optional<uid_t> installed) {
  std::string problem =
      "the helper answers only the served user's own processes, never root: run this as ";
  std::string user = "UID";
  if (owner) {
    problem += "that user:";
    user = std::to_string(*owner);
  } else if (installed) {
    user = std::to_string(*installed);
    problem += "the user the installed helper serves (" + user + ", in " +
               std::string(protocol::kDaemonPlist) + "):";
  } else {
    problem += "the served user (UID: that user's id, from 'id -u NAME'):";
  }
  return problem + commandOnItsLine("sudo -u '#" + user + "' " + commandLine(args));
}

}  // namespace

ParseResult parseArgs(std::span<const std::string_view> args, uid_t caller,
                      std::optional<uid_t> installed) {
  if (args.empty()) return refused("no command given");
  Invocation invocation;
  invocation.owner = caller;
  for (const std::string_view word : args) {
    if (word == "--") break;  // run's COMMAND has options of its own
    if (word == "--help" || word == "--version") {
      invocation.verb = word == "--help" ? Verb::help : Verb::version;
      return {invocation, {}};
    }
  }
  const auto verb = verbNamed(args[0]);
  if (!verb) return refused(isOption(args[0]) ? optionFirst(args) : unknownCommand(args[0]));

  invocation.verb = *verb;
  bool ownerSeen = false;
  bool graceSeen = false;
  const bool takesPort = *verb == Verb::enable || *verb == Verb::run;
  std::size_t at = 1;
  while (at < args.size()) {
    const std::string_view option = args[at];
    if (option == "--" && *verb == Verb::run) break;
    if (option == "--verbose") {
      if (*verb != Verb::status) return refused("--verbose belongs to status only");
      if (invocation.verbose) return refused("--verbose given twice");
      invocation.verbose = true;
      ++at;
      continue;
    }
    const bool takesValue = option == "--owner" || (option == "--grace" && *verb == Verb::heal) ||
                            (option == "--port" && takesPort);
    if (!takesValue) {
      if (*verb == Verb::run && !option.starts_with("-"))
        return refused("run needs '--' before the command");
      if (const auto words = joined(option))
        return refused("write the option and its value as two words: '" +
                       std::string(words->first) + " " + std::string(words->second) + "'");
      if (option == "--grace") return refused("--grace belongs to heal only");
      if (option == "--port") return refused("--port belongs to enable and run only");
      return refused("unexpected argument '" + std::string(option) + "'");
    }
    if (at + 1 >= args.size()) {
      return refused(option == "--owner"  ? "--owner needs a user id"
                     : option == "--port" ? "--port needs a port number"
                                          : "--grace needs a number of seconds");
    }
    const std::string_view value = args[at + 1];
    if (option == "--port") {
      if (invocation.port) return refused("--port given twice");
      invocation.port = protocol::parsePort(value);
      if (!invocation.port)
        return refused("--port takes a port from 1 to 65535, digits only, no leading zero");
    } else if (option == "--owner") {
      if (ownerSeen) return refused("--owner given twice");
      const auto owner = ownerFrom(value);
      if (!owner) return refused("--owner takes a numeric user id, digits only");
      invocation.owner = *owner;
      ownerSeen = true;
    } else {
      if (graceSeen) return refused("--grace given twice");
      const auto grace = graceFrom(value);
      if (!grace) {
        return refused("--grace takes whole seconds from 0 to " + std::to_string(kMaxGraceSeconds));
      }
      invocation.graceSeconds = *grace;
      graceSeen = true;
    }
    at += 2;
  }
  if (*verb == Verb::run) {
    if (at >= args.size()) return refused("run needs '--' before the command");
    if (at + 1 >= args.size()) return refused("run needs a command after '--'");
    for (++at; at < args.size(); ++at) invocation.command.emplace_back(args[at]);
  }
  // What `status --verbose` shows of the settings it reads itself; the
  // helper is not asked then (verbose.cpp).
  const bool readsOnly = *verb == Verb::status && invocation.verbose;
  if (caller == 0 && !readsOnly) {
    return refused(rootRefused(
        args, ownerSeen ? std::optional<uid_t>(invocation.owner) : std::nullopt, installed));
  }
  return {invocation, {}};
}

std::string_view requestWord(Verb verb) {
  switch (verb) {
    case Verb::status:
      return protocol::kStatus;
    case Verb::enable:
      return protocol::kEnable;
    case Verb::restore:
      return protocol::kRestore;
    case Verb::why:
      return protocol::kWhy;
    case Verb::helperVersion:
      return protocol::kVersion;
    default:
      return "";
  }
}

}  // namespace corvane::proxyctl
