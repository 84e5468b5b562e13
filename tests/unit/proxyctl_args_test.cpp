#include <gtest/gtest.h>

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
  std::optional<Invocation> expected;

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

class ArgsParsing : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ArgsParsing, ReadsEveryCommandAndRefusesAnythingElse) {
  const std::vector<std::string_view> args(GetParam().args.begin(), GetParam().args.end());
  const auto parsed = parseArgs(args, kCaller);
  ASSERT_EQ(parsed.has_value(), GetParam().expected.has_value());
  if (parsed) {
    EXPECT_EQ(parsed->verb, GetParam().expected->verb);
    EXPECT_EQ(parsed->owner, GetParam().expected->owner);
    EXPECT_EQ(parsed->graceSeconds, GetParam().expected->graceSeconds);
    EXPECT_EQ(parsed->command, GetParam().expected->command);
  }
}

const std::nullopt_t kRefused = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Accepted, ArgsParsing,
    ::testing::Values(
        ArgsCase{{"status"}, make(Verb::status)}, ArgsCase{{"enable"}, make(Verb::enable)},
        ArgsCase{{"restore", "--owner", "501"}, make(Verb::restore, 501)},
        ArgsCase{{"status", "--owner", "4294967295"}, make(Verb::status, 4294967295u)},
        ArgsCase{{"--help"}, make(Verb::help)}, ArgsCase{{"--version"}, make(Verb::version)},
        ArgsCase{{"run", "--", "proxy"}, make(Verb::run, kCaller, 5, {"proxy"})},
        ArgsCase{{"run", "--owner", "501", "--", "proxy", "-c", "--", "--help"},
                 make(Verb::run, 501, 5, {"proxy", "-c", "--", "--help"})},
        ArgsCase{{"run", "--", "--owner"}, make(Verb::run, kCaller, 5, {"--owner"})},
        ArgsCase{{"heal"}, make(Verb::heal)},
        ArgsCase{{"heal", "--grace", "0"}, make(Verb::heal, kCaller, 0)},
        ArgsCase{{"heal", "--grace", "3600", "--owner", "501"}, make(Verb::heal, 501, 3600)},
        ArgsCase{{"heal", "--owner", "501", "--grace", "1"}, make(Verb::heal, 501, 1)}));

INSTANTIATE_TEST_SUITE_P(
    Refused, ArgsParsing,
    ::testing::Values(
        ArgsCase{{}, kRefused}, ArgsCase{{"Status"}, kRefused},
        ArgsCase{{"status", "extra"}, kRefused}, ArgsCase{{"status", "--owner"}, kRefused},
        ArgsCase{{"status", "--owner", "+501"}, kRefused},
        ArgsCase{{"status", "--owner", "-1"}, kRefused},
        ArgsCase{{"status", "--owner", "4294967296"}, kRefused},
        ArgsCase{{"status", "--owner", "501", "--owner", "501"}, kRefused},
        ArgsCase{{"status", "--grace", "1"}, kRefused}, ArgsCase{{"--help", "status"}, kRefused},
        ArgsCase{{"status", "--help"}, kRefused}, ArgsCase{{"--version", "--help"}, kRefused},
        ArgsCase{{"run"}, kRefused}, ArgsCase{{"run", "--"}, kRefused},
        ArgsCase{{"run", "proxy"}, kRefused},
        ArgsCase{{"run", "--owner", "501", "proxy"}, kRefused},
        ArgsCase{{"run", "--grace", "1", "--", "proxy"}, kRefused},
        ArgsCase{{"heal", "--grace"}, kRefused}, ArgsCase{{"heal", "--grace", "-1"}, kRefused},
        ArgsCase{{"heal", "--grace", "1.5"}, kRefused},
        ArgsCase{{"heal", "--grace", "3601"}, kRefused},
        ArgsCase{{"heal", "--grace", "99999999999"}, kRefused},
        ArgsCase{{"heal", "--grace", "1", "--grace", "1"}, kRefused},
        ArgsCase{{"heal", "--"}, kRefused}));

}  // namespace
}  // namespace corvane::proxyctl
