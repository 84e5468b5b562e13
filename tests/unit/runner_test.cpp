#include "networksetup/runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/failure.h"

namespace corvane {
namespace {

// Runs a shell snippet through the runner.
std::string shell(const std::string& script) {
  return runTool("/bin/sh", {"-c", script});
}

TEST(Runner, RefusesAnyEndButExitZero) {
  EXPECT_THROW(shell("printf 'Enabled: Yes\\n'; exit 1"), HelperFailure);
  EXPECT_THROW(shell("exit 4"), HelperFailure);
  EXPECT_THROW(shell("kill -9 $$"), HelperFailure);
  EXPECT_THROW(shell("kill -TERM $$"), HelperFailure);
}

TEST(Runner, MissingToolGivesThePlatformError) {
  try {
    runTool("/nonexistent/networksetup", {"-listallnetworkservices"});
    FAIL() << "a missing tool must not run";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
  } catch (...) {
    FAIL() << "a missing tool must give the platform's error, not the helper's own";
  }
}

TEST(Runner, InvalidUtf8OutputBecomesTheEmptyText) {
  EXPECT_EQ(shell("printf 'Wi-Fi\\n\\377\\n'"), "");
  EXPECT_EQ(shell("printf '\\300\\200'"), "");                // overlong NUL
  EXPECT_EQ(shell("printf '\\355\\240\\200'"), "");           // surrogate
  EXPECT_EQ(shell("printf 'Caf\\303\\251'"), "Caf\xc3\xa9");  // valid two-byte letter stays
}

}  // namespace
}  // namespace corvane
