// The helper's command line and the two ways start-up can end it: a refused
// command line (status 2, silent) and a refused start (status 3, one line).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/expect.h"
#include "e2e/sandbox.h"

namespace corvane::e2e {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;

  friend void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

bool isEmptyDir(const std::string& path) {
  return std::filesystem::is_empty(path);
}

class RefusedCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(RefusedCommandLine, EndsWithStatus2WithoutOutputOrFiles) {
  Sandbox sandbox;
  sandbox.start(GetParam().args);
  const auto exit = sandbox.waitExit();
  ASSERT_TRUE(exit) << "the helper accepted the command line and is serving";
  EXPECT_EQ(exit->status, 2);
  EXPECT_EQ(exit->out, "");
  EXPECT_EQ(exit->err, "");
  EXPECT_TRUE(isEmptyDir(sandbox.libraryDir()));
  EXPECT_TRUE(isEmptyDir(sandbox.runDir()));
}

// One row for the outcome; which texts and shapes are refused is the unit
// tables' business (owner_test, command_line_test). This one would serve uid
// 501 if the id were read by a parse that wraps.
INSTANTIATE_TEST_SUITE_P(Table, RefusedCommandLine,
                         ::testing::Values(Case{"WrapsTo501In32Bits", {"--owner", "4294967797"}}),
                         caseName);

class RefusedStart : public ::testing::TestWithParam<Case> {};

TEST_P(RefusedStart, PrintsTheMessageAndEndsWithStatus3BeforeCreatingAnything) {
  Sandbox sandbox;
  sandbox.start(GetParam().args);
  expectStartFailure(sandbox.waitExit(), "user id 499 is below 500", "499");
  EXPECT_TRUE(isEmptyDir(sandbox.libraryDir()));
  EXPECT_TRUE(isEmptyDir(sandbox.runDir()));
}

// An id that parses but is below the smallest ordinary user id, 500.
INSTANTIATE_TEST_SUITE_P(Table, RefusedStart,
                         ::testing::Values(Case{"Owner499", {"--owner", "499"}}), caseName);

TEST(StartByOrdinaryUser, PrintsTheMessageAndEndsWithStatus3BeforeCreatingAnything) {
  Sandbox sandbox;
  sandbox.start({"--owner", "501"}, uid_t{501});
  expectStartFailure(sandbox.waitExit(), "must be run as root");
  EXPECT_TRUE(isEmptyDir(sandbox.libraryDir()));
  EXPECT_TRUE(isEmptyDir(sandbox.runDir()));
}

// --help and --version answer before anything else is looked at, whatever
// the rest of the command line says, and touch nothing.
TEST(HelpAndVersion, ArePrintedWithStatus0BeforeAnyOtherArgumentOrFile) {
  const struct {
    std::vector<std::string> args;
    std::string firstLine;
  } rows[] = {
      {{"--version"}, "corvane-proxyhelper " CORVANE_VERSION "\n"},
      {{"--owner", "abc", "--version"}, "corvane-proxyhelper " CORVANE_VERSION "\n"},
      {{"--help"}, "usage: corvane-proxyhelper --owner UID"},
      {{"--check", "--owner", "499", "--help"}, "usage: corvane-proxyhelper --owner UID"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    Sandbox sandbox;
    sandbox.start(row.args);
    const auto exit = sandbox.waitExit();
    ASSERT_TRUE(exit) << "the helper is serving";
    EXPECT_EQ(exit->status, 0);
    EXPECT_TRUE(exit->out.starts_with(row.firstLine)) << exit->out;
    EXPECT_EQ(exit->err, "");
    EXPECT_TRUE(isEmptyDir(sandbox.libraryDir()));
    EXPECT_TRUE(isEmptyDir(sandbox.runDir()));
  }
}

struct Accepted {
  const char* name;
  std::string id;
  std::uint32_t owner;
  uid_t socketOwner;

  friend void PrintTo(const Accepted& row, std::ostream* out) { *out << row.name; }
};

class AcceptedOwner : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedOwner, ServesOnTheSocketNamedByTheDecimalId) {
  Sandbox sandbox;
  sandbox.start({"--owner", GetParam().id});
  ASSERT_TRUE(sandbox.waitForSocket(GetParam().owner, GetParam().socketOwner))
      << "no socket owned by " << GetParam().socketOwner;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.runDir())) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"corvane-proxy-" + std::to_string(GetParam().owner) +
                                            ".sock"});
  const HelperExit exit = sandbox.stop();
  EXPECT_EQ(exit.out, "");
  EXPECT_EQ(exit.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedOwner,
    ::testing::Values(Accepted{"SmallestOrdinaryUser", "+000500", 500, 500},
                      // chown() reads the all-ones id as "owner unchanged": the
                      // socket stays root's, and no peer can ever be that user.
                      Accepted{"Largest32BitId", "4294967295", 4294967295u, 0}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::e2e
