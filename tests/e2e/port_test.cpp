// The local proxy at another port than the default: "enable PORT" and the
// daemon's --port, the port in effect kept beside the snapshot across a
// restart, the watch judging that port alone, and the administrator's
// bypass list with each service's own entries kept while on.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/client.h"
#include "e2e/ctl.h"
#include "e2e/files.h"
#include "e2e/killing.h"
#include "e2e/net_listener.h"
#include "e2e/own_settings.h"
#include "e2e/sandbox.h"
#include "e2e/wait.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kPortInterval = 1s;
constexpr auto kPortGrace = 3s;
const std::vector<std::string> kShortWatch = {"--watch-interval", "1", "--watch-grace", "3"};
const json kFixedBypass = {"localhost", "127.0.0.1", "*.local"};

class Port : public ::testing::Test {
 protected:
  void SetUp() override { sandbox_.writeState({{"services", kUsersOwn}}); }

  bool held() const { return exists(sandbox_.snapshotPath()); }
  std::string portFile() const { return sandbox_.dataDir() + "/local-proxy-port"; }

  // Every enabled service points all three kinds at 127.0.0.1:port.
  bool switchedTo(int port) const {
    const json state = sandbox_.state();  // the loop must not range over a temporary's member
    for (const json& service : state["services"]) {
      if (service.value("disabled", false)) continue;
      for (const char* kind : {"web", "secure", "socks"}) {
        if (service[kind] != proxySetting(true, "127.0.0.1", port)) return false;
      }
    }
    return true;
  }

  bool givenBackWithin(std::chrono::milliseconds limit) const {
    return within(limit, [this] { return !held(); });
  }

  void expectUsersOwn() const {
    EXPECT_EQ(sandbox_.state()["services"], kUsersOwn) << "the user's own settings, exactly";
    EXPECT_FALSE(held());
    EXPECT_FALSE(exists(portFile())) << "the port file goes with the snapshot";
  }

  Outcome enable(const std::string& port) {
    return ctl(sandbox_, kOwner, {"enable", "--port", port});
  }

  Sandbox sandbox_;
};

TEST_F(Port, TheOwnersProxyAtAnotherPortKeepsEverythingSwitchedPastTheGrace) {
  ASSERT_TRUE(sandbox_.startServing(kOwner, kShortWatch));
  const NetListener proxy(sandbox_, kOwner, "127.0.0.1", false, {"--port", "7890"});
  ASSERT_EQ(enable("7890").out, "OK\n");
  EXPECT_TRUE(switchedTo(7890)) << sandbox_.state();
  const json state = sandbox_.state();
  for (const json& service : state["services"])
    EXPECT_EQ(service["bypass"], kFixedBypass) << service["name"];
  EXPECT_EQ(testing::readFile(portFile()), "7890\n");
  EXPECT_EQ(permissions(portFile()), 0600u);

  std::this_thread::sleep_for(kPortGrace + 3 * kPortInterval);
  EXPECT_TRUE(held()) << "given back although the owner's proxy serves 127.0.0.1:7890";
  EXPECT_TRUE(switchedTo(7890));
  EXPECT_EQ(ctl(sandbox_, kOwner, {"restore"}).out, "OK\n");
  expectUsersOwn();
}

TEST_F(Port, AStrangerAtThePortInEffectIsGivenBack) {
  ASSERT_TRUE(sandbox_.startServing(kOwner, kShortWatch));
  const NetListener stranger(sandbox_, kStranger, "127.0.0.1", false, {"--port", "7890"});
  ASSERT_EQ(enable("7890").out, "OK\n");
  EXPECT_TRUE(givenBackWithin(2 * kPortInterval + 1s));
  expectUsersOwn();
  const Outcome why = ctl(sandbox_, kOwner, {"why"});
  EXPECT_NE(why.out.find("gave the user's own proxy settings back: 127.0.0.1:7890 is held by "
                         "another user, user ID 502, not by the proxy of user ID 501"),
            std::string::npos)
      << why;
}

TEST_F(Port, AStrangerAtTheDefaultPortChangesNothingWhileOnAtAnother) {
  ASSERT_TRUE(sandbox_.startServing(kOwner, kShortWatch));
  const NetListener proxy(sandbox_, kOwner, "127.0.0.1", false, {"--port", "7890"});
  const NetListener stranger(sandbox_, kStranger, "127.0.0.1");  // at 7897
  ASSERT_EQ(enable("7890").out, "OK\n");
  std::this_thread::sleep_for(kPortGrace + 3 * kPortInterval);
  EXPECT_TRUE(held());
  EXPECT_TRUE(switchedTo(7890));
}

// Killed while on at 7890, the daemon started again judges 7890: with the
// owner's proxy there it stays on past the grace, where judging the default
// (at which nothing listens) would have given the settings back.
TEST_F(Port, ADaemonStartedAgainJudgesThePortInEffect) {
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  ASSERT_EQ(enable("7890").out, "OK\n");
  killIdle(sandbox_);
  ASSERT_TRUE(sandbox_.startServing(kOwner, kShortWatch));
  const NetListener proxy(sandbox_, kOwner, "127.0.0.1", false, {"--port", "7890"});
  std::this_thread::sleep_for(kPortGrace + 3 * kPortInterval);
  EXPECT_TRUE(held());
  EXPECT_TRUE(switchedTo(7890));
  // A plain enable keeps the port in effect.
  ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  EXPECT_TRUE(switchedTo(7890));
}

// Without its port file, a held snapshot is judged at the default, which
// fails safe (nobody there: given back after the grace), and the start
// says why.
TEST_F(Port, AMissingPortFileMeansTheDefaultAndTheStartSaysWhy) {
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  ASSERT_EQ(enable("7890").out, "OK\n");
  killIdle(sandbox_);
  ASSERT_EQ(::unlink(portFile().c_str()), 0);
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  const Outcome why = ctl(sandbox_, kOwner, {"why"});
  EXPECT_NE(why.out.find("start: the watch judges the default port, 127.0.0.1:7897: there is no "
                         "port file /Library/Application Support/Corvane/local-proxy-port"),
            std::string::npos)
      << why;
  EXPECT_EQ(ctl(sandbox_, kOwner, {"restore"}).out, "OK\n");
  expectUsersOwn();
}

TEST_F(Port, ARepeatEnableAtAnotherPortRepointsAndRestoreGivesBackTheUsersOwn) {
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  ASSERT_EQ(enable("7890").out, "OK\n");
  const std::string snapshot = testing::readFile(sandbox_.snapshotPath());
  ASSERT_EQ(enable("7891").out, "OK\n");
  EXPECT_TRUE(switchedTo(7891)) << sandbox_.state();
  EXPECT_EQ(testing::readFile(portFile()), "7891\n");
  EXPECT_EQ(testing::readFile(sandbox_.snapshotPath()), snapshot) << "the held records stay";
  ASSERT_EQ(ctl(sandbox_, kOwner, {"restore"}).out, "OK\n");
  expectUsersOwn();
  // Off again, a plain enable takes the daemon's default.
  ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  EXPECT_TRUE(switchedTo(7897));
}

TEST_F(Port, TheDaemonsDefaultPortAndListAreWhatAPlainEnableSwitchesTo) {
  ASSERT_TRUE(sandbox_.startServing(kOwner, {"--watch-grace", "86400", "--port", "7890", "--bypass",
                                             "localhost,10.0.0.0/8,*.local"}));
  ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  EXPECT_TRUE(switchedTo(7890)) << sandbox_.state();
  const json state = sandbox_.state();
  for (const json& service : state["services"])
    EXPECT_EQ(service["bypass"], json({"localhost", "10.0.0.0/8", "*.local"})) << service["name"];
  const Outcome status = ctl(sandbox_, kOwner, {"status", "--verbose"});
  EXPECT_NE(status.out.find("\nenable switches to 127.0.0.1:7890, bypass: localhost, 10.0.0.0/8, "
                            "*.local\n"),
            std::string::npos)
      << status;
  EXPECT_NE(status.out.find("every enabled service is switched to 127.0.0.1:7890"),
            std::string::npos)
      << status;
}

TEST_F(Port, KeepOwnBypassPutsEachServicesOwnEntriesAfterTheList) {
  json own = kUsersOwn;
  own[0]["bypass"] = {"*.corp.example", "10.0.0.0/8"};
  sandbox_.writeState({{"services", own}});
  ASSERT_TRUE(sandbox_.startServing(kOwner, {"--watch-grace", "86400", "--keep-own-bypass"}));
  ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  const json on = sandbox_.state()["services"];
  EXPECT_EQ(on[0]["bypass"],
            json({"localhost", "127.0.0.1", "*.local", "*.corp.example", "10.0.0.0/8"}));
  EXPECT_EQ(on[1]["bypass"], kFixedBypass) << "an empty own list adds nothing";
  ASSERT_EQ(ctl(sandbox_, kOwner, {"restore"}).out, "OK\n");
  EXPECT_EQ(sandbox_.state()["services"], own);
}

// The daemon never answers root: the administrator's check reads what the
// daemon started with, and the port in effect, from their files.
TEST_F(Port, TheCheckNamesTheDaemonsOptionsAndThePortInEffect) {
  ASSERT_TRUE(sandbox_.startServing(kOwner, {"--watch-grace", "86400", "--port", "7891", "--bypass",
                                             "localhost,*.local", "--keep-own-bypass"}));
  ASSERT_EQ(enable("7890").out, "OK\n");
  const HelperExit check = sandbox_.runOnce({"--check", "--owner", std::to_string(kOwner)});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("\ndaemon options (at its last start): --port 7891 --bypass "
                           "localhost,*.local --keep-own-bypass\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("\nport in effect: 127.0.0.1:7890 (/Library/Application "
                           "Support/Corvane/local-proxy-port); the watch judges it\n"),
            std::string::npos)
      << check.out;
}

// A start keeps the line as it is when it holds the options already; one
// with other options writes them.
TEST_F(Port, TheCheckNamesTheOptionsOfTheLastStartNotAnEarlierOne) {
  for (const char* port : {"7891", "7892", "7892"}) {
    ASSERT_TRUE(sandbox_.startServing(kOwner, {"--watch-grace", "86400", "--port", port}));
    sandbox_.stop();
    const HelperExit check = sandbox_.runOnce({"--check", "--owner", std::to_string(kOwner)});
    EXPECT_NE(check.out.find("\ndaemon options (at its last start): --port " + std::string(port) +
                             " --bypass "),
              std::string::npos)
        << check.out;
  }
}

TEST_F(Port, ABadBypassListIsAUsageErrorWithItsReason) {
  const HelperExit exit =
      sandbox_.runOnce({"--owner", std::to_string(kOwner), "--bypass", "localhost,,*.local"});
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.err, "corvane-proxyhelper: entry 2 of the bypass list is empty\n");
  EXPECT_FALSE(exists(sandbox_.dataDir())) << "refused before anything was made";
}

TEST_F(Port, AnEnableThatNamesNoPortAloneIsRefusedAndChangesNothing) {
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  ASSERT_EQ(enable("7890").out, "OK\n");
  sandbox_.standin().clearCalls();
  for (const char* word : {"enable 0", "enable 07891", "enable  7891", "enable 7891 x",
                           "enable 65536", "enable +7891"}) {
    EXPECT_EQ(request(sandbox_.socketPath(kOwner), kOwner, word).reply, "ERR_invalid_action\n")
        << word;
  }
  EXPECT_TRUE(sandbox_.calls().empty());
  EXPECT_EQ(testing::readFile(portFile()), "7890\n");
  EXPECT_TRUE(switchedTo(7890));
}

// The client at another port: run switches there for the command's life,
// heal judges the port the switched services point at.
TEST_F(Port, RunAtAnotherPortSwitchesThereForTheCommandsLife) {
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  const Outcome outcome =
      ctl(sandbox_, kOwner,
          {"run", "--port", "7890", "--", "/usr/sbin/networksetup", "-getwebproxy", "Wi-Fi"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_NE(outcome.out.find("Server: 127.0.0.1\nPort: 7890\n"), std::string::npos) << outcome;
  expectUsersOwn();
}

TEST_F(Port, HealLeavesTheProxyAtThePortInEffectAlone) {
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  ASSERT_EQ(enable("7890").out, "OK\n");
  const Outcome outcome = inClientSandbox(sandbox_, kOwner,
                                          {built("loopback-listener"), "--port", "7890", "--",
                                           "corvane-proxyctl", "heal", "--grace", "1"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out,
            "listening at 127.0.0.1:7890\nON: the local proxy at 127.0.0.1:7890 is alive; nothing "
            "to do\n");
  EXPECT_TRUE(held());
}

// A proxy at the default port is not the one the services point at.
TEST_F(Port, HealGivesBackWhenOnlyTheDefaultPortIsServed) {
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  ASSERT_EQ(enable("7890").out, "OK\n");
  const Outcome outcome = inClientSandbox(
      sandbox_, kOwner,
      {built("loopback-listener"), "--", "corvane-proxyctl", "heal", "--grace", "1"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out,
            "listening at 127.0.0.1:7897\nnothing listens at 127.0.0.1:7890: your own proxy "
            "settings were given back\n");
  expectUsersOwn();
}

}  // namespace
}  // namespace corvane::e2e
