#include "helper/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

using Mode = HelperCommand::Mode;

struct Case {
  std::vector<std::string_view> args;
  std::optional<HelperCommand> expected;
};

TEST(HelperCommandLine, ReadsTheDaemonAndTheOneShotModesAndNothingElse) {
  const Case cases[] = {
      {{"--owner", "501"}, HelperCommand{Mode::serve, false, 501}},
      {{"--owner", "+000501"}, HelperCommand{Mode::serve, false, 501}},
      {{"--check", "--owner", "501"}, HelperCommand{Mode::check, false, 501}},
      {{"--owner", "501", "--check"}, HelperCommand{Mode::check, false, 501}},
      {{"--restore", "--owner", "501"}, HelperCommand{Mode::restore, false, 501}},
      {{"--restore", "--drop-gone", "--owner", "501"}, HelperCommand{Mode::restore, true, 501}},
      {{"--drop-gone", "--owner", "501", "--restore"}, HelperCommand{Mode::restore, true, 501}},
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
       HelperCommand{Mode::serve, false, 501, 1, 0, 86400}},
      {{"--watch-grace", "3", "--owner", "501"}, HelperCommand{Mode::serve, false, 501, 5, 3, 60}},
      {{"--owner", "501", "--watch-interval", "0"}, std::nullopt},
      {{"--owner", "501", "--services-interval", "86401"}, std::nullopt},
      {{"--owner", "501", "--watch-grace", "-1"}, std::nullopt},
      {{"--owner", "501", "--watch-grace", "1.5"}, std::nullopt},
      {{"--owner", "501", "--watch-grace"}, std::nullopt},
      {{"--owner", "501", "--watch-grace", "3", "--watch-grace", "3"}, std::nullopt},
      {{"--check", "--owner", "501", "--watch-interval", "1"}, std::nullopt},
      {{"--owner", "501", "--tool-timeout", "2"},
       HelperCommand{Mode::serve, false, 501, 5, 30, 60, 2}},
      {{"--owner", "501"}, HelperCommand{Mode::serve, false, 501, 5, 30, 60, 30}},
      {{"--owner", "501", "--tool-timeout", "0"}, std::nullopt},
      {{"--owner", "501", "--tool-timeout", "86401"}, std::nullopt},
      {{"--owner", "501", "--tool-timeout", "1", "--tool-timeout", "1"}, std::nullopt},
      {{"--restore", "--owner", "501", "--tool-timeout", "1"}, std::nullopt},
      // --help and --version answer whatever else is there, the first of them
      // if both.
      {{"--help"}, HelperCommand{Mode::help}},
      {{"--version"}, HelperCommand{Mode::version}},
      {{"--owner", "501", "--check", "--version"}, HelperCommand{Mode::version}},
      {{"--owner", "abc", "--unknown", "--help"}, HelperCommand{Mode::help}},
      {{"--version", "--help"}, HelperCommand{Mode::version}},
      {{"--help", "--version"}, HelperCommand{Mode::help}},
      {{"--Help"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"--version=1"}, std::nullopt},
      {{"version"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto arg : c.args) shown += std::string(arg) + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(parseCommandLine(c.args), c.expected);
  }
}

}  // namespace
}  // namespace corvane
