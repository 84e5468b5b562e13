// corvane-proxyctl heal: the user's own settings given back only when the
// local proxy is on and nothing listens at 127.0.0.1:7897. The client and the
// stand-in proxy share a network namespace of their own; the helper is
// reached through the shared socket file.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/ctl.h"
#include "e2e/fake_helper.h"
#include "e2e/files.h"
#include "e2e/own_settings.h"
#include "e2e/sandbox.h"

namespace corvane::e2e {
namespace {

const std::string kAlive = "ON: the local proxy at 127.0.0.1:7897 is alive; nothing to do\n";
const std::string kListening = "listening at 127.0.0.1:7897\n";

class Heal : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeState({{"services", kUsersOwn}});
    ASSERT_TRUE(sandbox_.startServing(kOwner));
  }

  void enable() {
    ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
    sandbox_.standin().clearCalls();
  }

  // heal, beside a stand-in proxy started with `listenerArgs`.
  Outcome healBesideListener(std::vector<std::string> listenerArgs, const std::string& grace,
                             uid_t uid = kOwner) {
    std::vector<std::string> argv = {built("loopback-listener")};
    argv.insert(argv.end(), listenerArgs.begin(), listenerArgs.end());
    argv.insert(argv.end(), {"--", "corvane-proxyctl", "heal", "--grace", grace});
    return inClientSandbox(sandbox_, uid, argv);
  }

  // The local proxy is still on and nothing was written back.
  void expectLeftOn() const {
    EXPECT_TRUE(sandbox_.calls().empty());
    EXPECT_TRUE(exists(sandbox_.snapshotPath()));
  }

  Sandbox sandbox_;
};

TEST_F(Heal, DoesNothingWhenTheLocalProxyIsOff) {
  const Outcome outcome = ctl(sandbox_, kOwner, {"heal", "--grace", "1"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, "OFF: nothing to give back\n");
  EXPECT_TRUE(sandbox_.calls().empty());
  EXPECT_EQ(sandbox_.state()["services"], kUsersOwn);
}

TEST_F(Heal, LeavesALiveProxyAlone) {
  enable();
  const Outcome outcome = healBesideListener({}, "1");
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, kListening + kAlive);
  expectLeftOn();
}

TEST_F(Heal, GivesTheSettingsBackWhenNothingListensAfterTheGracePeriod) {
  enable();
  const Outcome outcome = ctl(sandbox_, kOwner, {"heal", "--grace", "1"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out,
            "nothing listens at 127.0.0.1:7897: your own proxy settings were given back\n");
  EXPECT_EQ(sandbox_.state()["services"], kUsersOwn);
  EXPECT_FALSE(exists(sandbox_.snapshotPath()));
}

TEST_F(Heal, LeavesAProxyAloneThatStartsListeningWithinTheGracePeriod) {
  enable();
  const Outcome outcome = healBesideListener({"--after", "1"}, "30");
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, kListening + kAlive);
  expectLeftOn();
}

// The proxy settings are the whole machine's: a listener of another user's
// at the endpoint would read everyone's proxied traffic, so it is not taken
// for the owner's proxy, and the settings go back at once, grace or not.
TEST_F(Heal, GivesTheSettingsBackWhenAnotherUserHoldsThePort) {
  enable();
  const std::string script =
      "setpriv --reuid 502 --regid 502 --clear-groups -- loopback-listener >/tmp/listener & "
      "until grep -q listening /tmp/listener; do sleep 0.05; done; "
      "exec setpriv --reuid 501 --regid 501 --clear-groups -- corvane-proxyctl heal --grace 30";
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = inClientSandbox(sandbox_, 0, {"/usr/bin/bash", "-c", script});
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(20));  // not the 30 s grace
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out,
            "127.0.0.1:7897 is held by user ID 502, not by the proxy of user ID 501: your own "
            "proxy settings were given back\n");
  EXPECT_EQ(sandbox_.state()["services"], kUsersOwn);
  EXPECT_FALSE(exists(sandbox_.snapshotPath()));
}

// heal judges as the daemon does: another user's IPv6 socket that takes no
// IPv4 connection (IPV6_V6ONLY) on [::]:7897 never receives a connection to
// 127.0.0.1:7897, which the owner's proxy takes.
TEST_F(Heal, LeavesTheOwnersProxyAloneBesideAStrangersV6OnlySocket) {
  enable();
  const std::string script =
      "setpriv --reuid 502 --regid 502 --clear-groups -- loopback-listener --bind :: --v6only "
      ">/tmp/listener & "
      "until grep -q listening /tmp/listener; do sleep 0.05; done; "
      "exec setpriv --reuid 501 --regid 501 --clear-groups -- loopback-listener -- "
      "corvane-proxyctl heal --grace 0";
  const Outcome outcome = inClientSandbox(sandbox_, 0, {"/usr/bin/bash", "-c", script});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, kListening + kAlive);
  expectLeftOn();
}

TEST_F(Heal, DoesNothingQuietlyForAUserTheHelperDoesNotServe) {
  enable();
  const Outcome outcome = ctl(sandbox_, kStranger, {"heal", "--owner", "501", "--grace", "0"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  expectLeftOn();
}

TEST_F(Heal, ExitsOneWhenTheSettingsCannotBeGivenBack) {
  enable();
  nlohmann::json state = sandbox_.state();
  state["faults"] = {{{"match", {"-setwebproxy", "Wi-Fi", "proxy.corp.example"}},
                      {"action", "exit"},
                      {"status", 1}}};
  sandbox_.writeState(state);
  const Outcome outcome = ctl(sandbox_, kOwner, {"heal", "--grace", "0"});
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_NE(outcome.err.find("could not be given back (the helper replied ERR_operation_failed)"),
            std::string::npos)
      << outcome;
  EXPECT_TRUE(exists(sandbox_.snapshotPath()));
}

TEST_F(Heal, ExitsThreeWithoutAHelper) {
  const Outcome outcome = ctl(sandbox_, kStranger, {"heal", "--grace", "0"});
  EXPECT_EQ(outcome.status, 3) << outcome;
  EXPECT_NE(outcome.err.find("/var/run/corvane-proxy-502.sock"), std::string::npos) << outcome;
}

// Exactly which requests heal sends, seen by a stand-in for the helper.
struct HealExchange {
  std::string name;
  std::string status;  // the reply to "status"
  bool listening;      // whether something listens at the local endpoint
  std::vector<std::string> requests;
  friend void PrintTo(const HealExchange& exchange, std::ostream* out) { *out << exchange.name; }
};

class HealRequests : public Heal, public ::testing::WithParamInterface<HealExchange> {};

TEST_P(HealRequests, SendsRestoreOnlyWhenOnAndNothingListens) {
  FakeHelper helper(sandbox_.socketPath(kStranger), kStranger);
  helper.serve({{"status", GetParam().status}, {"restore", "OK"}});
  const Outcome outcome = GetParam().listening ? healBesideListener({}, "0", kStranger)
                                               : ctl(sandbox_, kStranger, {"heal", "--grace", "0"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(helper.stop(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HealRequests,
    ::testing::Values(HealExchange{"Off", "OFF", false, {"status"}},
                      HealExchange{"OffBesideAListener", "OFF", true, {"status"}},
                      // No service points at 127.0.0.1: the helper's port in effect
                      // is asked for (this one knows no such word: the default).
                      HealExchange{"OnBesideAListener", "ON", true, {"status", "target"}},
                      HealExchange{
                          "OnWithNothingListening", "ON", false, {"status", "target", "restore"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::e2e
