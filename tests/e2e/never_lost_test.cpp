// The user's own settings survive the helper being killed: at any tool run
// of any request, and in the middle of writing the snapshot file. After a
// restart, one "restore" brings them back, and nothing private is left over.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/client.h"
#include "e2e/files.h"
#include "e2e/killing.h"
#include "e2e/machine.h"
#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using nlohmann::json;

struct Scenario {
  const char* name;
  std::vector<std::string> before;  // requests that must succeed first
  std::string word;                 // the request that is killed
  bool serviceAppears = false;      // after `before`: taken in by `word`
};

// The phone is plugged in (true) or out.
void tether(Sandbox& sandbox, bool in) {
  json state = sandbox.state();
  json& services = state["services"];
  for (std::size_t i = 0; i < services.size(); ++i) {
    if (services[i]["name"] == "iPhone USB") services.erase(i--);
  }
  if (in) services.push_back(phone());
  sandbox.writeState(state);
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class KilledRequest : public ::testing::TestWithParam<Scenario> {};

TEST_P(KilledRequest, AtEveryToolRunLosesNothingAfterARestartAndARestore) {
  const Scenario& scenario = GetParam();
  Sandbox sandbox;
  // With automatic proxy configuration and discovery on, so that their runs
  // are among the positions too.
  sandbox.writeState(pacMachine());
  if (scenario.serviceAppears) tether(sandbox, true);
  const json own = effective(sandbox.state());
  ASSERT_TRUE(sandbox.startServing(kOwner));
  // The phone is out for `before` and in for the killed request.
  const auto arrange = [&] {
    if (scenario.serviceAppears) tether(sandbox, false);
    for (const auto& word : scenario.before) ASSERT_EQ(ask(sandbox, word), "OK\n");
    if (scenario.serviceAppears) tether(sandbox, true);
  };

  // How many runs the request makes when nothing goes wrong.
  arrange();
  const std::size_t done = sandbox.calls().size();
  ASSERT_EQ(ask(sandbox, scenario.word), "OK\n");
  const std::size_t runs = sandbox.calls().size() - done;
  ASSERT_EQ(ask(sandbox, "restore"), "OK\n");
  ASSERT_GT(runs, 0u);

  for (std::size_t k = 1; k <= runs; ++k) {
    SCOPED_TRACE("killed in run " + std::to_string(k) + " of " + std::to_string(runs));
    arrange();
    killDuringRun(sandbox, kOwner, scenario.word, k);
    ASSERT_TRUE(sandbox.startServing(kOwner));
    EXPECT_EQ(ask(sandbox, "restore"), "OK\n");
    EXPECT_EQ(effective(sandbox.state()), own);
    EXPECT_EQ(ask(sandbox, "status"), "OFF\n");
    if (HasFailure()) return;
  }
  RecordProperty("positions_killed", static_cast<int>(runs));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KilledRequest,
    ::testing::Values(Scenario{"FirstEnable", {}, "enable"},
                      Scenario{"RepeatedEnable", {"enable"}, "enable"},
                      Scenario{"RepeatedEnableTakingInAService", {"enable"}, "enable", true},
                      Scenario{"RepointingEnable", {"enable 7890"}, "enable 7891"},
                      Scenario{"Restore", {"enable"}, "restore"}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The daemon's own give-back of a snapshot one of whose services was deleted
// since: killed at each of its runs, the restarted daemon gives back again,
// and no record is lost but the deleted service's.
TEST(NeverLost, AGiveBackThatDropsADeletedServiceIsFinishedAfterAKillAtEveryRun) {
  Sandbox sandbox;
  json start = pacMachine();
  start["services"].push_back(phone());
  const json own = effective(pacMachine());
  // A held snapshot whose phone has gone, and no daemon.
  const auto arrange = [&] {
    sandbox.writeState(start);
    ASSERT_TRUE(sandbox.startServing(kOwner));
    ASSERT_EQ(ask(sandbox, "enable"), "OK\n");
    tether(sandbox, false);
    killIdle(sandbox);
  };
  // With no grace, the daemon gives back at its first look, as it starts.
  const std::vector<std::string> noGrace = {"--owner", std::to_string(kOwner), "--watch-grace",
                                            "0",       "--watch-interval",     "1"};
  const auto givenBack = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (exists(sandbox.snapshotPath())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };

  // How many runs the give-back makes when nothing goes wrong.
  arrange();
  std::size_t done = sandbox.calls().size();
  sandbox.start(noGrace);
  ASSERT_TRUE(givenBack());
  const std::size_t runs = sandbox.calls().size() - done;
  ASSERT_EQ(effective(sandbox.state()), own);
  killIdle(sandbox);
  ASSERT_GT(runs, 0u);

  for (std::size_t k = 1; k <= runs; ++k) {
    SCOPED_TRACE("killed in run " + std::to_string(k) + " of " + std::to_string(runs));
    arrange();
    done = sandbox.calls().size();
    setFaults(sandbox, {{{"call", done + k}, {"action", "sleep"}, {"seconds", 60}}});
    sandbox.start(noGrace);
    ASSERT_TRUE(waitForCalls(sandbox, done + k)) << "run " << k << " never started";
    ASSERT_EQ(sandbox.calls().size(), done + k) << "the run was not held";
    killIdle(sandbox);
    setFaults(sandbox, json::array());
    sandbox.start(noGrace);
    EXPECT_TRUE(givenBack());
    EXPECT_EQ(effective(sandbox.state()), own);
    ASSERT_TRUE(sandbox.waitForSocket(kOwner));
    EXPECT_EQ(ask(sandbox, "status"), "OFF\n");
    killIdle(sandbox);
    if (HasFailure()) return;
  }
  RecordProperty("positions_killed", static_cast<int>(runs));
}

// The helper's own temporary files, named as the snapshot writer names them.
std::string leftoverPath(const Sandbox& sandbox, int pid, int attempt) {
  return sandbox.snapshotPath() + ".tmp-" + std::to_string(pid) + "-" + std::to_string(attempt);
}

// What the data directory holds beside the daemon's lock file, the
// options it started with and its note of the last request, which stay.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    // The daemon's own notes: its lock, its options, how the last request ended.
    if (name != "daemon.lock" && name != "daemon-options" && name != "last-request")
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NeverLost, HelperKilledWhileWritingTheSnapshotLeavesNoCopyAfterARestart) {
  Sandbox sandbox;
  sandbox.writeState(machine());
  const json own = effective(sandbox.state());
  ASSERT_TRUE(sandbox.startServing(kOwner));

  // Hold the run before the write (save's service listing, the second one
  // of an enable, after the capture runs), then cap the helper's file size
  // so that writing the snapshot kills it part of the way through (SIGXFSZ).
  ASSERT_EQ(ask(sandbox, "enable"), "OK\n");
  const auto calls = sandbox.calls();
  const auto listing = [](const std::vector<std::string>& call) {
    return call == std::vector<std::string>{"-listallnetworkservices"};
  };
  const std::size_t saveListing =
      static_cast<std::size_t>(std::find_if(std::find_if(calls.begin(), calls.end(), listing) + 1,
                                            calls.end(), listing) -
                               calls.begin()) +
      1;
  ASSERT_EQ(ask(sandbox, "restore"), "OK\n");
  const std::size_t done = sandbox.calls().size();
  setFaults(sandbox, {{{"call", done + saveListing}, {"action", "sleep"}, {"seconds", 0.5}}});
  PendingRequest pending(sandbox.socketPath(kOwner), kOwner, "enable");
  ASSERT_TRUE(waitForCalls(sandbox, done + saveListing));
  const pid_t helper = sandbox.helperPid();
  ASSERT_GT(helper, 0);
  const rlimit small{100, 100}, none{0, 0};
  ASSERT_EQ(::prlimit(helper, RLIMIT_CORE, &none, nullptr), 0);
  ASSERT_EQ(::prlimit(helper, RLIMIT_FSIZE, &small, nullptr), 0);
  EXPECT_TRUE(pending.finish().closedWithoutReply());
  const auto exit = sandbox.waitExit();
  ASSERT_TRUE(exit.has_value());
  ASSERT_EQ(exit->status, 128 + SIGXFSZ);

  // Left behind: the port file, written before the snapshot, and part of a
  // private copy of the user's settings.
  const std::vector<std::string> left = entries(sandbox.dataDir());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], "local-proxy-port");
  const std::string leftover = sandbox.dataDir() + "/" + left[1];
  ASSERT_TRUE(leftover.starts_with(sandbox.snapshotPath() + ".tmp-")) << leftover;
  EXPECT_EQ(inspect(leftover).content.size(), 100u);

  setFaults(sandbox, json::array());
  ASSERT_TRUE(sandbox.startServing(kOwner));
  EXPECT_TRUE(entries(sandbox.dataDir()).empty());
  EXPECT_EQ(ask(sandbox, "status"), "OFF\n");
  EXPECT_EQ(effective(sandbox.state()), own);
  EXPECT_EQ(ask(sandbox, "enable"), "OK\n");
  EXPECT_EQ(ask(sandbox, "restore"), "OK\n");
  EXPECT_EQ(effective(sandbox.state()), own);
}

TEST(NeverLost, StartRemovesOnlyTheHelpersOwnLeftovers) {
  Sandbox sandbox;
  sandbox.writeState(machine());
  const json own = effective(sandbox.state());
  ASSERT_TRUE(sandbox.startServing(kOwner));
  ASSERT_EQ(ask(sandbox, "enable"), "OK\n");
  sandbox.stop();

  const PathState snapshot = inspect(sandbox.snapshotPath());
  const std::string gone[] = {leftoverPath(sandbox, 4242, 0), leftoverPath(sandbox, 17, 3)};
  for (const auto& path : gone) {
    testing::writeFile(path, snapshot.content.substr(0, 50));
    changeMode(path, 0600);
  }
  const std::string link = leftoverPath(sandbox, 4242, 1);
  makeSymlink("system-proxy-snapshot.json", link);
  const std::string directory = leftoverPath(sandbox, 4242, 2);
  makeDirectory(directory, 0700);
  const std::string foreign = leftoverPath(sandbox, 4242, 4);
  testing::writeFile(foreign, "someone else's");
  ASSERT_EQ(::chown(foreign.c_str(), kOwner, 0), 0);
  const std::string similar = sandbox.snapshotPath() + ".tmp-4242-5.keep";
  testing::writeFile(similar, "not ours");
  const std::vector<std::string> kept = {link, directory, foreign, similar};
  std::vector<PathState> before;
  for (const auto& path : kept) before.push_back(inspect(path));

  ASSERT_TRUE(sandbox.startServing(kOwner));
  for (const auto& path : gone) EXPECT_FALSE(exists(path)) << path;
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(inspect(kept[i]), before[i]) << kept[i];
  EXPECT_EQ(inspect(sandbox.snapshotPath()), snapshot);
  EXPECT_EQ(ask(sandbox, "restore"), "OK\n");
  EXPECT_EQ(effective(sandbox.state()), own);
}

}  // namespace
}  // namespace corvane::e2e
