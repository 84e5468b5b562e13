// corvane-proxyctl, run as the served user next to the sandboxed helper,
// reaching the socket at its real path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/files.h"
#include "e2e/sandbox.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

constexpr uid_t kOwner = 501;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end, keeping its standard output and error apart.
Outcome runProgram(const std::vector<std::string>& argv) {
  testing::TempDir scratch;
  const testing::ChildResult child =
      testing::runChild(argv[0], {argv.begin() + 1, argv.end()}, {.stderrPath = scratch / "err"});
  return {child.signal != 0 ? 128 + child.signal : child.exitStatus, child.output,
          testing::readFile(scratch / "err")};
}

class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeState({{"services", {{{"name", "Wi-Fi"}}, {{"name", "Ethernet"}}}}});
    ASSERT_TRUE(sandbox_.startServing(kOwner));
  }

  // corvane-proxyctl as `uid` in a sandbox beside the helper's.
  Outcome ctl(uid_t uid, std::vector<std::string> args) {
    const std::string library = sandbox_.libraryDir();
    std::vector<std::string> argv = {std::string(CORVANE_SOURCE_DIR) + "/scripts/sandbox-client",
                                     library.substr(0, library.rfind('/')), std::to_string(uid),
                                     std::string(CORVANE_BIN_DIR) + "/corvane-proxyctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
  }

  Sandbox sandbox_;
};

TEST_F(Client, PrintsTheReplyAndExitsZeroForSuccess) {
  const Outcome off = ctl(kOwner, {"status"});
  EXPECT_EQ(off.out, "OFF\n");
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(off.err, "");

  const Outcome enabled = ctl(kOwner, {"enable"});
  EXPECT_EQ(enabled.out, "OK\n");
  EXPECT_EQ(enabled.status, 0);
  EXPECT_EQ(ctl(kOwner, {"status", "--owner", "501"}).out, "ON\n");
  EXPECT_EQ(ctl(kOwner, {"restore"}).out, "OK\n");
  EXPECT_EQ(ctl(kOwner, {"status"}).out, "OFF\n");
}

TEST_F(Client, ExitsOneForAFailureReply) {
  nlohmann::json state = sandbox_.state();
  state["faults"] = {{{"match", {"-listallnetworkservices"}}, {"action", "exit"}}};
  sandbox_.writeState(state);
  const Outcome failed = ctl(kOwner, {"enable"});
  EXPECT_EQ(failed.out, "ERR_operation_failed\n");
  EXPECT_EQ(failed.status, 1);
}

TEST_F(Client, RefusesBadUsageWithStatusTwo) {
  const std::vector<std::vector<std::string>> table = {
      {},
      {"Status"},
      {"status", "extra"},
      {"status", "--owner"},
      {"status", "--owner", "abc"},
      {"status", "--owner", "-1"},
      {"status", "--owner", "4294967296"},
      {"status", "--user", "501"},
      {"enable", "--owner", "501", "more"},
  };
  for (const auto& args : table) {
    const Outcome outcome = ctl(kOwner, args);
    EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("usage:"), std::string::npos);
  }
  EXPECT_TRUE(sandbox_.calls().empty());
}

TEST_F(Client, ExitsThreeWithAReasonWhenTheHelperCannotBeReached) {
  const Outcome missing = ctl(kOwner, {"status", "--owner", "502"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("/var/run/corvane-proxy-502.sock"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");

  const Outcome denied = ctl(502, {"status", "--owner", "501"});
  EXPECT_EQ(denied.status, 3);
  EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;

  // With the file opened up, the helper itself closes on a stranger.
  changeMode(sandbox_.socketPath(kOwner), 0666);
  const Outcome refused = ctl(502, {"status", "--owner", "501"});
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("without a reply"), std::string::npos) << refused.err;
}

TEST_F(Client, WaitsForASlowHelperWithoutTimingOut) {
  nlohmann::json state = sandbox_.state();
  state["faults"] = {{{"call", 1}, {"action", "sleep"}, {"seconds", 4}}};
  sandbox_.writeState(state);
  const Outcome slow = ctl(kOwner, {"enable"});
  EXPECT_EQ(slow.out, "OK\n");
  EXPECT_EQ(slow.status, 0);
}

}  // namespace
}  // namespace corvane::e2e
