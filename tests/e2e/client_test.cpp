// corvane-proxyctl, run as the served user next to the sandboxed helper,
// reaching the socket at its real path.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/ctl.h"
#include "e2e/fake_helper.h"
#include "e2e/files.h"
#include "e2e/sandbox.h"

namespace corvane::e2e {
namespace {

// A user whom no helper serves.

class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeState({{"services", {{{"name", "Wi-Fi"}}, {{"name", "Ethernet"}}}}});
    ASSERT_TRUE(sandbox_.startServing(kOwner));
  }

  // corvane-proxyctl as `uid` in a sandbox beside the helper's.
  Outcome ctl(uid_t uid, const std::vector<std::string>& args) {
    return e2e::ctl(sandbox_, uid, args);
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
  // The helper's reason, then where to read more: scripts/sandbox-client
  // tells the client that it runs in a sandbox, and which.
  for (const std::string& said : std::vector<std::string>{
           "the helper says: ", "corvane-proxyhelper: enable failed: ",
           "-listallnetworkservices exited with status 1",
           "\ncorvane-proxyctl: more on the helper's standard error",
           "\n    scripts/sandbox-run " +
               std::filesystem::path(sandbox_.libraryDir()).parent_path().string() +
               " HELPER STANDIN --check --owner 501\n"})
    EXPECT_NE(failed.err.find(said), std::string::npos) << said << " in " << failed.err;
  const Outcome why = ctl(kOwner, {"why"});
  EXPECT_EQ(why.status, 0);
  EXPECT_NE(why.out.find("enable failed: "), std::string::npos) << why.out;
}

TEST_F(Client, RefusesBadUsageWithStatusTwoAndSendsNothing) {
  // The reasons themselves are the argument parser's, tested with it.
  const Outcome outcome = ctl(kOwner, {"disable"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "corvane-proxyctl: unknown command 'disable' (did you mean 'restore'?)\n"
            "Try 'corvane-proxyctl --help'.\n");
  EXPECT_TRUE(sandbox_.calls().empty());
}

TEST_F(Client, ExitsThreeWithAReasonWhenTheHelperCannotBeReached) {
  const Outcome missing = ctl(kOwner, {"status", "--owner", "502"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(
      missing.err.find("the helper is not running (no socket at /var/run/corvane-proxy-502.sock)"),
      std::string::npos)
      << missing.err;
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

TEST_F(Client, PrintsHelpAndVersionOnStandardOutput) {
  const Outcome help = ctl(kOwner, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: corvane-proxyctl")) << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = ctl(kOwner, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "corvane-proxyctl " CORVANE_VERSION "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(sandbox_.calls().empty());
}

// `version` asks the helper: an app or an administrator sees which helper
// serves beside which client, and a helper from before the word is named so.
TEST_F(Client, VersionTellsTheClientsVersionAndTheHelpers) {
  const Outcome both = ctl(kOwner, {"version"});
  EXPECT_EQ(both.status, 0) << both;
  EXPECT_EQ(both.out,
            "corvane-proxyctl " CORVANE_VERSION "\ncorvane-proxyhelper " CORVANE_VERSION "\n");
  EXPECT_EQ(both.err, "");
  EXPECT_TRUE(sandbox_.calls().empty());

  FakeHelper older(sandbox_.socketPath(kStranger), kStranger);
  older.serve({{"version", "ERR_invalid_action"}});
  const Outcome refused = ctl(kStranger, {"version"});
  EXPECT_EQ(older.stop(), std::vector<std::string>{"version"});
  EXPECT_EQ(refused.status, 1) << refused;
  EXPECT_EQ(refused.out, "corvane-proxyctl " CORVANE_VERSION "\n");
  EXPECT_NE(refused.err.find("does not tell its version"), std::string::npos) << refused.err;
}

TEST_F(Client, GivesUpWithStatusThreeWhenTheHelperKeepsRefusing) {
  const FakeHelper refusing(sandbox_.socketPath(kStranger), kStranger);
  const Outcome refused = ctl(kStranger, {"status"});
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("refused the connection for 5 seconds"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("gave up"), std::string::npos) << refused.err;
}

TEST_F(Client, TriesARefusedConnectionAgainUntilTheHelperListens) {
  FakeHelper late(sandbox_.socketPath(kStranger), kStranger);
  late.serve({{"status", "ON"}}, std::chrono::seconds(1));
  const Outcome served = ctl(kStranger, {"status"});
  EXPECT_EQ(late.stop(), std::vector<std::string>{"status"});
  EXPECT_EQ(served.status, 0) << served;
  EXPECT_EQ(served.out, "ON\n");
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
