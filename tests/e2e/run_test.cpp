// corvane-proxyctl run: the local proxy switched on for exactly as long as a
// command lives, with the real helper in its sandbox and real signals.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ctl.h"
#include "e2e/files.h"
#include "e2e/own_settings.h"
#include "e2e/sandbox.h"

namespace corvane::e2e {
namespace {

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeState({{"services", kUsersOwn}});
    ASSERT_TRUE(sandbox_.startServing(kOwner));
    // Where a command leaves a mark that it ran.
    marks_ = sandbox_.simDir() + "/marks";
    makeDirectory(marks_, 0777);
  }

  Outcome run(const std::vector<std::string>& command, uid_t uid = kOwner) {
    std::vector<std::string> args = {"run", "--"};
    args.insert(args.end(), command.begin(), command.end());
    return ctl(sandbox_, uid, args);
  }

  bool switchedToTheLocalProxy() const {
    for (const auto& call : sandbox_.calls()) {
      if (call == std::vector<std::string>{"-setwebproxy", "Wi-Fi", "127.0.0.1", "7897"}) {
        return true;
      }
    }
    return false;
  }

  void expectUsersOwnSettings() const {
    EXPECT_EQ(sandbox_.state()["services"], kUsersOwn);
    EXPECT_FALSE(exists(sandbox_.snapshotPath()));
  }

  bool marked() const { return exists(marks_ + "/started"); }

  Sandbox sandbox_;
  std::string marks_;
};

struct Ending {
  std::string name;
  std::vector<std::string> command;
  int status;
  friend void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }
};

class RunEnding : public Run, public ::testing::WithParamInterface<Ending> {};

TEST_P(RunEnding, GivesTheSettingsBackAndExitsAsTheCommandDid) {
  const Outcome outcome = run(GetParam().command);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome;
  EXPECT_TRUE(switchedToTheLocalProxy());
  expectUsersOwnSettings();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEnding,
    ::testing::Values(Ending{"ExitsZero", {"sh", "-c", "exit 0"}, 0},
                      Ending{"ExitsSeven", {"sh", "-c", "exit 7"}, 7},
                      Ending{"KilledBySigkill", {"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL}),
    [](const auto& info) { return info.param.name; });

TEST_F(Run, PassesTheArgumentsAndTheStandardDescriptorsOn) {
  const Outcome outcome =
      run({"sh", "-c", "printf '%s|' \"$@\"; echo oops >&2", "sh", "one arg", "--owner"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, "one arg|--owner|");
  EXPECT_EQ(outcome.err, "oops\n");
  expectUsersOwnSettings();
}

TEST_F(Run, LeaksNoDescriptorToTheCommand) {
  // Exactly what the same command inherits without corvane-proxyctl.
  const Outcome direct = inClientSandbox(sandbox_, kOwner, {"/usr/bin/ls", "/proc/self/fd"});
  ASSERT_EQ(direct.status, 0) << direct;
  const Outcome outcome = run({"ls", "/proc/self/fd"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, direct.out);
}

class RunUnstartable : public Run, public ::testing::WithParamInterface<Ending> {};

TEST_P(RunUnstartable, ExitsAsAShellWouldWithoutAskingTheHelper) {
  const Outcome outcome = run(GetParam().command);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome;
  EXPECT_NE(outcome.err.find(GetParam().command[0]), std::string::npos) << outcome;
  EXPECT_TRUE(sandbox_.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RunUnstartable,
                         ::testing::Values(Ending{"NotFound", {"no-such-command"}, 127},
                                           Ending{"NotExecutable", {"/etc/passwd"}, 126}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Run, TheFirstToStartOwnsTheRestore) {
  // The first run holds the proxy until told to end; a second one, started
  // and ended meanwhile, finds it on and leaves it on.
  BackgroundClient first(sandbox_, kOwner,
                         {built("corvane-proxyctl"), "run", "--", "sh", "-c",
                          "echo ready; while [ ! -e /sim/marks/go ]; do sleep 0.05; done"});
  ASSERT_TRUE(first.waitForOutput("ready\n"));
  const Outcome second = run({"true"});
  EXPECT_EQ(second.status, 0) << second;
  EXPECT_NE(second.err.find("it stays on"), std::string::npos) << second;
  EXPECT_EQ(ctl(sandbox_, kOwner, {"status"}).out, "ON\n");

  makeDirectory(marks_ + "/go", 0755);
  const Outcome outcome = first.finish();
  EXPECT_EQ(outcome.status, 0) << outcome;
  expectUsersOwnSettings();
}

TEST_F(Run, ForwardsSigtermToTheCommand) {
  // The command ends with 42 only if the signal reaches it.
  BackgroundClient client(sandbox_, kOwner,
                          {built("corvane-proxyctl"), "run", "--", "sh", "-c",
                           "trap 'exit 42' TERM; echo ready; while :; do sleep 0.1; done"});
  ASSERT_TRUE(client.waitForOutput("ready\n"));
  const pid_t run = client.findProcess("corvane-proxyct");
  ASSERT_GT(run, 0);
  ASSERT_EQ(::kill(run, SIGTERM), 0);
  const Outcome outcome = client.finish();
  EXPECT_EQ(outcome.status, 42) << outcome;
  expectUsersOwnSettings();
}

TEST_F(Run, NeverStartsTheCommandWhenStoppedWhileEnabling) {
  // The first tool run of "enable" holds the helper long enough to signal.
  nlohmann::json state = sandbox_.state();
  state["faults"] = {{{"call", 1}, {"action", "sleep"}, {"seconds", 2}}};
  sandbox_.writeState(state);
  BackgroundClient client(sandbox_, kOwner,
                          {built("corvane-proxyctl"), "run", "--", "touch", "/sim/marks/started"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sandbox_.calls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(sandbox_.calls().empty()) << "enable never reached the helper";
  const pid_t run = client.findProcess("corvane-proxyct");
  ASSERT_GT(run, 0);
  ASSERT_EQ(::kill(run, SIGINT), 0);
  const Outcome outcome = client.finish();
  EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome;
  EXPECT_NE(outcome.err.find("not started"), std::string::npos) << outcome;
  EXPECT_FALSE(marked());
  expectUsersOwnSettings();
}

TEST_F(Run, NeverStartsTheCommandWhenEnablingFails) {
  nlohmann::json state = sandbox_.state();
  state["faults"] = {{{"match", {"-listallnetworkservices"}}, {"action", "exit"}}};
  sandbox_.writeState(state);
  const Outcome outcome = run({"touch", "/sim/marks/started"});
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_NE(outcome.err.find("ERR_operation_failed"), std::string::npos) << outcome;
  EXPECT_NE(outcome.err.find("not started"), std::string::npos) << outcome;
  EXPECT_FALSE(marked());
}

TEST_F(Run, NeverStartsTheCommandWithoutAHelper) {
  const Outcome outcome = run({"touch", "/sim/marks/started"}, kStranger);
  EXPECT_EQ(outcome.status, 3) << outcome;
  EXPECT_NE(outcome.err.find("/var/run/corvane-proxy-502.sock"), std::string::npos) << outcome;
  EXPECT_FALSE(marked());
  EXPECT_TRUE(sandbox_.calls().empty());
}

TEST_F(Run, SaysHowToRetryWhenTheSettingsCannotBeGivenBack) {
  // Only restoring writes the user's own server back.
  nlohmann::json state = sandbox_.state();
  state["faults"] = {{{"match", {"-setwebproxy", "Wi-Fi", "proxy.corp.example"}},
                      {"action", "exit"},
                      {"status", 1}}};
  sandbox_.writeState(state);
  const Outcome outcome = run({"touch", "/sim/marks/started"});
  EXPECT_TRUE(marked());
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_NE(outcome.err.find("corvane-proxyctl: to try again:\n    corvane-proxyctl restore\n"),
            std::string::npos)
      << outcome;
  EXPECT_TRUE(exists(sandbox_.snapshotPath()));

  state = sandbox_.state();
  state.erase("faults");
  sandbox_.writeState(state);
  EXPECT_EQ(ctl(sandbox_, kOwner, {"restore"}).out, "OK\n");
  expectUsersOwnSettings();
}

}  // namespace
}  // namespace corvane::e2e
