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

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCommandLine,
    ::testing::Values(
        Case{"NoArguments", {}}, Case{"OptionOnly", {"--owner"}},
        Case{"ThreeArguments", {"--owner", "501", "501"}},
        Case{"OptionTwice", {"--owner", "501", "--owner", "501"}},
        Case{"CapitalisedOption", {"--Owner", "501"}}, Case{"SingleDash", {"-owner", "501"}},
        Case{"AbbreviatedOption", {"--own", "501"}}, Case{"JoinedWithEquals", {"--owner=501"}},
        Case{"IdBeforeOption", {"501", "--owner"}}, Case{"EmptyId", {"--owner", ""}},
        Case{"LeadingSpace", {"--owner", " 501"}}, Case{"TrailingSpace", {"--owner", "501 "}},
        Case{"TrailingLineFeed", {"--owner", "501\n"}}, Case{"Hexadecimal", {"--owner", "0x1f5"}},
        Case{"LetterOForZero", {"--owner", "5O1"}}, Case{"Underscore", {"--owner", "5_01"}},
        Case{"Exponent", {"--owner", "5e2"}}, Case{"Fraction", {"--owner", "501.0"}},
        Case{"FullwidthDigits", {"--owner", "\xef\xbc\x95\xef\xbc\x90\xef\xbc\x91"}},
        Case{"LonePlus", {"--owner", "+"}}, Case{"LoneMinus", {"--owner", "-"}},
        Case{"TwoSigns", {"--owner", "+-501"}}, Case{"DoublePlus", {"--owner", "++501"}},
        Case{"NegativeOne", {"--owner", "-1"}}, Case{"NegativeOwner", {"--owner", "-501"}},
        Case{"NegativeAfterZeros", {"--owner", "-0001"}},
        Case{"JustAbove32Bits", {"--owner", "4294967296"}},
        // 2^32 + 501 and 2^64 + 501: a parse that wraps would serve uid 501.
        Case{"WrapsTo501In32Bits", {"--owner", "4294967797"}},
        Case{"WrapsTo501In64Bits", {"--owner", "18446744073709552117"}},
        Case{"ZerosThenTooLarge", {"--owner", "000004294967296"}}),
    caseName);

class RefusedStart : public ::testing::TestWithParam<Case> {};

TEST_P(RefusedStart, PrintsTheMessageAndEndsWithStatus3BeforeCreatingAnything) {
  Sandbox sandbox;
  sandbox.start(GetParam().args);
  expectStartFailure(sandbox.waitExit());
  EXPECT_TRUE(isEmptyDir(sandbox.libraryDir()));
  EXPECT_TRUE(isEmptyDir(sandbox.runDir()));
}

// Ids that parse but are below the smallest ordinary user id, 500.
INSTANTIATE_TEST_SUITE_P(Table, RefusedStart,
                         ::testing::Values(Case{"Owner499", {"--owner", "499"}},
                                           Case{"OwnerZero", {"--owner", "0"}},
                                           Case{"OwnerMinusZero", {"--owner", "-0"}},
                                           Case{"OwnerMinusZeros", {"--owner", "-000"}},
                                           Case{"OwnerOne", {"--owner", "1"}}),
                         caseName);

TEST(StartByOrdinaryUser, PrintsTheMessageAndEndsWithStatus3BeforeCreatingAnything) {
  Sandbox sandbox;
  sandbox.start({"--owner", "501"}, uid_t{501});
  expectStartFailure(sandbox.waitExit());
  EXPECT_TRUE(isEmptyDir(sandbox.libraryDir()));
  EXPECT_TRUE(isEmptyDir(sandbox.runDir()));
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
    ::testing::Values(Accepted{"Plain", "501", 501, 501}, Accepted{"PlusSign", "+501", 501, 501},
                      Accepted{"LeadingZeros", "000501", 501, 501},
                      Accepted{"PlusAndZeros", "+000501", 501, 501},
                      Accepted{"SmallestOrdinaryUser", "500", 500, 500},
                      // chown() reads the all-ones id as "owner unchanged": the
                      // socket stays root's, and no peer can ever be that user.
                      Accepted{"Largest32BitId", "4294967295", 4294967295u, 0}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::e2e
