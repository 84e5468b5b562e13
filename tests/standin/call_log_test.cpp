// Every call is logged before it acts: its exact arguments and the
// descriptors it inherited.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "fixture.h"

namespace corvane::testing {
namespace {

using Args = std::vector<std::string>;

class CallLogTest : public StandinTest {
 protected:
  void SetUp() override { standin.writeState(sampleState()); }
};

TEST_F(CallLogTest, RecordsEveryArgumentListExactlyAndInOrder) {
  const Args odd = {"-setproxybypassdomains",
                    "Wi-Fi",
                    "a b",
                    "\"quoted\"",
                    "'single'",
                    "-leading",
                    "",
                    "back\\",
                    "two\nlines",
                    "\xC3\xBC\xE2\x80\xA8"};
  const std::vector<Args> calls = {
      {"-listallnetworkservices"},
      odd,
      {"-getwebproxy", "No Such Service"},  // refused calls are logged too
      {"-bogus"},
      {"-setwebproxystate", "Thunderbolt Bridge", "on"},
  };
  for (const Args& args : calls) run(args);
  EXPECT_EQ(standin.calls(), calls);
}

TEST_F(CallLogTest, ShowsExactlyTheDescriptorsTheCallerLeftOpen) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 3);
  const std::vector<int> withLeak = inheritableDescriptors();
  run({"-listallnetworkservices"});
  ::close(leaked);
  const std::vector<int> withoutLeak = inheritableDescriptors();
  run({"-listallnetworkservices"});

  const auto seen = standin.openDescriptors();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], withLeak);
  EXPECT_NE(std::find(seen[0].begin(), seen[0].end(), leaked), seen[0].end());
  EXPECT_EQ(seen[1], withoutLeak);
  EXPECT_EQ(std::find(seen[1].begin(), seen[1].end(), leaked), seen[1].end());
}

TEST_F(CallLogTest, DescriptorsClosedOnExecAreNotInherited) {
  const int guarded = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(guarded, 3);
  run({"-listallnetworkservices"});
  ::close(guarded);
  const auto seen = standin.openDescriptors();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::find(seen[0].begin(), seen[0].end(), guarded), seen[0].end());
}

TEST_F(CallLogTest, LinesAreCompactJsonWithArgsAndFds) {
  run({"-getwebproxy", "Wi-Fi"});
  const std::string log = readFile(standin.logPath());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line per call";
  EXPECT_EQ(log.rfind("{\"args\":[\"-getwebproxy\",\"Wi-Fi\"],\"fds\":[", 0), 0u) << log;
}

TEST_F(CallLogTest, DefaultsToAFileBesideTheState) {
  const std::vector<std::string> environment = {"CORVANE_STANDIN_STATE=" + standin.statePath()};
  const ChildResult result = run({"-getwebproxy", "Wi-Fi"}, {.environment = environment});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(std::filesystem::exists(standin.logPath()));
  const std::string beside = readFile(standin.statePath() + ".calls.jsonl");
  EXPECT_NE(beside.find("[\"-getwebproxy\",\"Wi-Fi\"]"), std::string::npos) << beside;
}

TEST_F(CallLogTest, LogsACallEvenWhenTheStateCannotBeRead) {
  writeFile(standin.statePath(), "{not json");
  const ChildResult result = run({"-listallnetworkservices"});
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_EQ(standin.calls(), std::vector<Args>{{"-listallnetworkservices"}});
}

}  // namespace
}  // namespace corvane::testing
