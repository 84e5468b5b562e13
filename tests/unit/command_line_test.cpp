#include "helper/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

using Mode = HelperCommand::Mode;

HelperCommand command(Mode mode, bool dropGone, std::uint32_t owner, std::uint32_t interval = 5,
                      std::uint32_t grace = 30, std::uint32_t services = 60,
                      std::uint32_t toolTimeout = 30, LocalProxy local = {}) {
  return {mode, dropGone, owner, interval, grace, services, toolTimeout, std::move(local)};
}

LocalProxy local(std::uint16_t port, std::vector<std::string> bypass, bool keepOwn) {
  return {port, std::move(bypass), keepOwn};
}

struct Case {
  std::vector<std::string_view> args;
  std::optional<HelperCommand> expected;
};

TEST(HelperCommandLine, ReadsTheDaemonAndTheOneShotModesAndNothingElse) {
  const Case cases[] = {
      {{"--owner", "501"}, command(Mode::serve, false, 501)},
      {{"--owner", "+000501"}, command(Mode::serve, false, 501)},
      {{"--check", "--owner", "501"}, command(Mode::check, false, 501)},
      {{"--owner", "501", "--check"}, command(Mode::check, false, 501)},
      {{"--restore", "--owner", "501"}, command(Mode::restore, false, 501)},
      {{"--restore", "--drop-gone", "--owner", "501"}, command(Mode::restore, true, 501)},
      {{"--drop-gone", "--owner", "501", "--restore"}, command(Mode::restore, true, 501)},
      {{}, std::nullopt},
      {{"--check"}, std::nullopt},
      {{"--owner"}, std::nullopt},
      {{"--check", "--owner"}, std::nullopt},
      {{"501", "--owner"}, std::nullopt},
      {{"--owner", "501", "501"}, std::nullopt},
      {{"--owner", "501", "--owner", "501"}, std::nullopt},
      {{"--owner", "-1"}, std::nullopt},
      {{"--owner=501"}, std::nullopt},
      {{"--Owner", "501"}, std::nullopt},
      {{"-owner", "501"}, std::nullopt},
      {{"--own", "501"}, std::nullopt},
      {{"--owner", "5e2"}, std::nullopt},
      {{"--check", "--restore", "--owner", "501"}, std::nullopt},
      {{"--check", "--check", "--owner", "501"}, std::nullopt},
      {{"--drop-gone", "--owner", "501"}, std::nullopt},
      {{"--check", "--drop-gone", "--owner", "501"}, std::nullopt},
      {{"--restore", "--drop-gone", "--drop-gone", "--owner", "501"}, std::nullopt},
      {{"--Check", "--owner", "501"}, std::nullopt},
      {{"--owner", "--check", "501"}, std::nullopt},
      {{"--owner", "501", "--watch-interval", "1", "--watch-grace", "0", "--services-interval",
        "86400"},
       command(Mode::serve, false, 501, 1, 0, 86400)},
      {{"--watch-grace", "3", "--owner", "501"}, command(Mode::serve, false, 501, 5, 3, 60)},
      {{"--owner", "501", "--watch-interval", "0"}, std::nullopt},
      {{"--owner", "501", "--services-interval", "86401"}, std::nullopt},
      {{"--owner", "501", "--watch-grace", "-1"}, std::nullopt},
      {{"--owner", "501", "--watch-grace", "1.5"}, std::nullopt},
      {{"--owner", "501", "--watch-grace"}, std::nullopt},
      {{"--owner", "501", "--watch-grace", "3", "--watch-grace", "3"}, std::nullopt},
      {{"--check", "--owner", "501", "--watch-interval", "1"}, std::nullopt},
      {{"--owner", "501", "--port", "7890"},
       command(Mode::serve, false, 501, 5, 30, 60, 30, local(7890, fixedBypass(), false))},
      {{"--port", "65535", "--owner", "501", "--bypass", "a.example,10.0.0.0/8",
        "--keep-own-bypass"},
       command(Mode::serve, false, 501, 5, 30, 60, 30,
               local(65535, {"a.example", "10.0.0.0/8"}, true))},
      {{"--owner", "501", "--keep-own-bypass"},
       command(Mode::serve, false, 501, 5, 30, 60, 30, local(7897, fixedBypass(), true))},
      {{"--owner", "501", "--port", "0"}, std::nullopt},
      {{"--owner", "501", "--port", "65536"}, std::nullopt},
      {{"--owner", "501", "--port", "07890"}, std::nullopt},
      {{"--owner", "501", "--port", "+7890"}, std::nullopt},
      {{"--owner", "501", "--port"}, std::nullopt},
      {{"--owner", "501", "--port", "7890", "--port", "7890"}, std::nullopt},
      {{"--owner", "501", "--bypass"}, std::nullopt},
      {{"--owner", "501", "--bypass", "a", "--bypass", "b"}, std::nullopt},
      {{"--owner", "501", "--keep-own-bypass", "--keep-own-bypass"}, std::nullopt},
      {{"--check", "--owner", "501", "--port", "7890"}, std::nullopt},
      {{"--restore", "--owner", "501", "--keep-own-bypass"}, std::nullopt},
      {{"--owner", "501", "--tool-timeout", "2"}, command(Mode::serve, false, 501, 5, 30, 60, 2)},
      {{"--owner", "501"}, command(Mode::serve, false, 501, 5, 30, 60, 30)},
      {{"--owner", "501", "--tool-timeout", "0"}, std::nullopt},
      {{"--owner", "501", "--tool-timeout", "86401"}, std::nullopt},
      {{"--owner", "501", "--tool-timeout", "1", "--tool-timeout", "1"}, std::nullopt},
      {{"--restore", "--owner", "501", "--tool-timeout", "1"}, std::nullopt},
      // --help and --version answer whatever else is there, the first of them
      // if both.
      {{"--help"}, command(Mode::help, false, 0)},
      {{"--version"}, command(Mode::version, false, 0)},
      {{"--owner", "501", "--check", "--version"}, command(Mode::version, false, 0)},
      {{"--owner", "abc", "--unknown", "--help"}, command(Mode::help, false, 0)},
      {{"--version", "--help"}, command(Mode::version, false, 0)},
      {{"--help", "--version"}, command(Mode::help, false, 0)},
      {{"--Help"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"--version=1"}, std::nullopt},
      {{"version"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto arg : c.args) shown += std::string(arg) + " ";
    SCOPED_TRACE(shown);
    std::string problem;
    EXPECT_EQ(parseCommandLine(c.args, &problem), c.expected);
    EXPECT_EQ(problem, "");
  }
}

// A bad list is refused with its reason, which the daemon prints: the
// administrator must learn why it would not start.
TEST(HelperCommandLine, RefusesABadBypassListWithItsReason) {
  const std::vector<std::string_view> args = {"--owner", "501", "--bypass", "a,,b"};
  std::string problem;
  EXPECT_EQ(parseCommandLine(args, &problem), std::nullopt);
  EXPECT_EQ(problem, "entry 2 of the bypass list is empty");
}

}  // namespace
}  // namespace corvane
