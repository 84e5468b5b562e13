#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"

namespace corvane::proxyctl {
namespace {

constexpr uid_t kCaller = 777;

struct ArgsCase {
  std::vector<std::string> args;
  Invocation expected;

  friend void PrintTo(const ArgsCase& c, std::ostream* out) {
    *out << "args:";
    for (const std::string& arg : c.args) *out << " '" << arg << "'";
  }
};

Invocation make(Verb verb, uid_t owner = kCaller, int grace = 5,
                std::vector<std::string> command = {}) {
  Invocation invocation;
  invocation.verb = verb;
  invocation.owner = owner;
  invocation.graceSeconds = grace;
  invocation.command = std::move(command);
  return invocation;
}

Invocation withPort(Invocation invocation, std::uint16_t port) {
  invocation.port = port;
  return invocation;
}

Invocation verbose(uid_t owner = kCaller) {
  Invocation invocation = make(Verb::status, owner);
  invocation.verbose = true;
  return invocation;
}

ParseResult parse(const std::vector<std::string>& words, uid_t caller = kCaller) {
  const std::vector<std::string_view> args(words.begin(), words.end());
  return parseArgs(args, caller);
}

class ArgsParsing : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ArgsParsing, ReadsEveryCommand) {
  const ParseResult parsed = parse(GetParam().args);
  ASSERT_TRUE(parsed.invocation) << parsed.problem;
  EXPECT_EQ(*parsed.invocation, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ArgsParsing,
    ::testing::Values(
        ArgsCase{{"status"}, make(Verb::status)}, ArgsCase{{"enable"}, make(Verb::enable)},
        ArgsCase{{"restore", "--owner", "501"}, make(Verb::restore, 501)},
        ArgsCase{{"status", "--owner", "4294967295"}, make(Verb::status, 4294967295u)},
        ArgsCase{{"--help"}, make(Verb::help)}, ArgsCase{{"--version"}, make(Verb::version)},
        // --help and --version answer whatever else is there (before a run's
        // "--"), the first of them if both.
        ArgsCase{{"status", "--help"}, make(Verb::help)},
        ArgsCase{{"--help", "status"}, make(Verb::help)},
        ArgsCase{{"--version", "--help"}, make(Verb::version)},
        ArgsCase{{"--owner", "abc", "frobnicate", "--version"}, make(Verb::version)},
        ArgsCase{{"run", "--help", "--", "proxy"}, make(Verb::help)},
        ArgsCase{{"run", "--", "proxy", "--version"},
                 make(Verb::run, kCaller, 5, {"proxy", "--version"})},
        ArgsCase{{"version"}, make(Verb::helperVersion)},
        ArgsCase{{"version", "--owner", "501"}, make(Verb::helperVersion, 501)},
        ArgsCase{{"run", "--", "proxy"}, make(Verb::run, kCaller, 5, {"proxy"})},
        ArgsCase{{"run", "--owner", "501", "--", "proxy", "-c", "--", "--help"},
                 make(Verb::run, 501, 5, {"proxy", "-c", "--", "--help"})},
        ArgsCase{{"run", "--", "--owner"}, make(Verb::run, kCaller, 5, {"--owner"})},
        ArgsCase{{"heal"}, make(Verb::heal)},
        ArgsCase{{"heal", "--grace", "0"}, make(Verb::heal, kCaller, 0)},
        ArgsCase{{"heal", "--grace", "3600", "--owner", "501"}, make(Verb::heal, 501, 3600)},
        ArgsCase{{"heal", "--owner", "501", "--grace", "1"}, make(Verb::heal, 501, 1)},
        ArgsCase{{"status", "--verbose"}, verbose()},
        ArgsCase{{"status", "--verbose", "--owner", "501"}, verbose(501)},
        ArgsCase{{"status", "--owner", "501", "--verbose"}, verbose(501)},
        ArgsCase{{"run", "--", "proxy", "--verbose"},
                 make(Verb::run, kCaller, 5, {"proxy", "--verbose"})},
        ArgsCase{{"enable", "--port", "7890"}, withPort(make(Verb::enable), 7890)},
        ArgsCase{{"enable", "--owner", "501", "--port", "65535"},
                 withPort(make(Verb::enable, 501), 65535)},
        ArgsCase{{"run", "--port", "1", "--", "proxy", "--port", "2"},
                 withPort(make(Verb::run, kCaller, 5, {"proxy", "--port", "2"}), 1)}));

// Each refusal names its problem on one line; the caller adds the pointer to
// --help and exits 2 without sending anything.
TEST(ArgsRefused, EachBadInputNamesItsProblem) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const std::string grace = "--grace takes whole seconds from 0 to 3600";
  const std::string owner = "--owner takes a numeric user id, digits only";
  const std::string port = "--port takes a port from 1 to 65535, digits only, no leading zero";
  const Case cases[] = {
      {{}, "no command given"},
      {{"disable"}, "unknown command 'disable' (did you mean 'restore'?)"},
      {{"stauts"}, "unknown command 'stauts' (did you mean 'status'?)"},
      {{"Status"}, "unknown command 'Status' (did you mean 'status'?)"},
      {{"-h"}, "unknown command '-h' (did you mean '--help'?)"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--owner=501"}, "options go after the command: corvane-proxyctl COMMAND --owner 501"},
      {{"--owner", "501", "status"},
       "options go after the command: corvane-proxyctl status --owner 501"},
      {{"--grace=9", "heal", "--owner", "501"},
       "options go after the command: corvane-proxyctl heal --grace 9 --owner 501"},
      {{"--owner", "501", "run", "--", "proxy", "it's"},
       "options go after the command: corvane-proxyctl run --owner 501 -- proxy 'it'\\''s'"},
      {{"--verbose", "status"}, "unknown command '--verbose'"},
      {{"status", "--owner=501"}, "write the option and its value as two words: '--owner 501'"},
      {{"status", "extra"}, "unexpected argument 'extra'"},
      {{"Version"}, "unknown command 'Version' (did you mean 'version'?)"},
      {{"version", "extra"}, "unexpected argument 'extra'"},
      {{"version", "--verbose"}, "--verbose belongs to status only"},
      {{"status", "--owner"}, "--owner needs a user id"},
      {{"status", "--owner", "abc"}, owner},
      {{"status", "--owner", "-1"}, owner},
      {{"status", "--owner", "+501"}, owner},
      {{"status", "--owner", "4294967296"}, owner},
      {{"status", "--owner", "501", "--owner", "501"}, "--owner given twice"},
      {{"status", "--grace", "1"}, "--grace belongs to heal only"},
      {{"run"}, "run needs '--' before the command"},
      {{"run", "sleep", "1"}, "run needs '--' before the command"},
      {{"run", "--owner", "501", "proxy"}, "run needs '--' before the command"},
      {{"run", "--"}, "run needs a command after '--'"},
      {{"run", "--grace", "1", "--", "proxy"}, "--grace belongs to heal only"},
      {{"heal", "--grace"}, "--grace needs a number of seconds"},
      {{"heal", "--grace", "99999"}, grace},
      {{"heal", "--grace", "1.5"}, grace},
      {{"heal", "--grace", "-1"}, grace},
      {{"heal", "--grace", "3601"}, grace},
      {{"heal", "--grace", "99999999999"}, grace},
      {{"heal", "--grace", "1", "--grace", "1"}, "--grace given twice"},
      {{"heal", "--"}, "unexpected argument '--'"},
      {{"status", "--verbose", "--verbose"}, "--verbose given twice"},
      {{"status", "-v"}, "unexpected argument '-v'"},
      {{"status", "--verbose=1"}, "unexpected argument '--verbose=1'"},
      {{"--verbose", "status"}, "unknown command '--verbose'"},
      {{"enable", "--verbose"}, "--verbose belongs to status only"},
      {{"heal", "--verbose"}, "--verbose belongs to status only"},
      {{"run", "--verbose", "--", "proxy"}, "--verbose belongs to status only"},
      {{"enable", "--port"}, "--port needs a port number"},
      {{"enable", "--port", "0"}, port},
      {{"enable", "--port", "65536"}, port},
      {{"enable", "--port", "07890"}, port},
      {{"enable", "--port", "+7890"}, port},
      {{"enable", "--port", "7890", "--port", "7890"}, "--port given twice"},
      {{"enable", "--port=7890"}, "write the option and its value as two words: '--port 7890'"},
      {{"status", "--port", "7890"}, "--port belongs to enable and run only"},
      {{"heal", "--port", "7890"}, "--port belongs to enable and run only"},
      {{"--port", "7890", "enable"},
       "options go after the command: corvane-proxyctl enable --port 7890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseResult parsed = parse(c.args);
    EXPECT_FALSE(parsed.invocation);
    EXPECT_EQ(parsed.problem, c.problem);
  }
}

// The helper never answers root, so root is shown the command that asks as
// the served user instead, on a line of its own, for every command: the user
// it named, else the one the installed helper serves, else UID explained.
TEST(ArgsRefused, RootIsShownTheCommandThatAsksAsTheServedUser) {
  struct Case {
    std::vector<std::string> args;
    std::optional<uid_t> installed;
    std::string problem;
  };
  const std::string answers =
      "the helper answers only the served user's own processes, never root: run this as ";
  const std::string unknown = "the served user (UID: that user's id, from 'id -u NAME'):";
  const std::string installed =
      "the user the installed helper serves (503, in "
      "/Library/LaunchDaemons/com.corvane.proxyhelper.plist):";
  const Case cases[] = {
      {{"status"},
       std::nullopt,
       answers + unknown + "\n    sudo -u '#UID' corvane-proxyctl status"},
      {{"status"}, 503, answers + installed + "\n    sudo -u '#503' corvane-proxyctl status"},
      {{"restore", "--owner", "501"},
       503,
       answers + "that user:\n    sudo -u '#501' corvane-proxyctl restore --owner 501"},
      {{"heal", "--grace", "0", "--owner", "502"},
       std::nullopt,
       answers + "that user:\n    sudo -u '#502' corvane-proxyctl heal --grace 0 --owner 502"},
      {{"version"},
       std::nullopt,
       answers + unknown + "\n    sudo -u '#UID' corvane-proxyctl version"},
      {{"run", "--", "sh", "-c", "echo $HOME"},
       std::nullopt,
       answers + unknown + "\n    sudo -u '#UID' corvane-proxyctl run -- sh -c 'echo $HOME'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string_view> views(c.args.begin(), c.args.end());
    const ParseResult parsed = parseArgs(views, 0, c.installed);
    EXPECT_FALSE(parsed.invocation);
    EXPECT_EQ(parsed.problem, c.problem);
  }
  // status --verbose only reads the settings: root may run it.
  EXPECT_EQ(*parse({"status", "--verbose"}, 0).invocation, verbose(0));
  EXPECT_EQ(*parse({"status", "--verbose", "--owner", "501"}, 0).invocation, verbose(501));
  EXPECT_EQ(*parse({"--help"}, 0).invocation, make(Verb::help, 0));
  EXPECT_EQ(*parse({"--version"}, 0).invocation, make(Verb::version, 0));
}

TEST(Usage, DescribesEachVerbOnOneLine) {
  const std::string usage(kUsage);
  for (const char* verb : {"\n  status ", "\n  enable ", "\n  restore ",
                           "\n  run [--port PORT] -- ", "\n  heal ", "\n  version "}) {
    EXPECT_EQ(usage.find(verb), usage.rfind(verb)) << verb;
    EXPECT_NE(usage.find(verb), std::string::npos) << verb;
  }
}

TEST(Usage, EveryLineFitsATerminal) {
  const std::string_view usage(kUsage);
  ASSERT_TRUE(usage.ends_with('\n'));
  std::size_t start = 0;
  for (std::size_t end; (end = usage.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    const std::string_view line = usage.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;  // ASCII: one byte, one column
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; }))
        << line;
  }
}

}  // namespace
}  // namespace corvane::proxyctl
