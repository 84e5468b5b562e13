// Automatic proxy configuration (a PAC URL) and proxy auto-discovery end to
// end: enable switches them off where they were on, restore switches them
// back on, the URL is never written, and a snapshot file that does not know
// them leaves them alone.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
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
using Calls = std::vector<std::vector<std::string>>;

// The options that read or write the automatic settings.
const std::set<std::string> kAutoOptions = {"-getautoproxyurl", "-getproxyautodiscovery",
                                            "-setautoproxystate", "-setproxyautodiscovery"};

class AutoProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeState(pacMachine());
    own_ = effective(sandbox_.state());
    ASSERT_TRUE(sandbox_.startServing(kOwner));
  }

  std::string ask(const std::string& word) {
    return request(sandbox_.socketPath(kOwner), kOwner, word).reply;
  }
  Calls callsSince(std::size_t from) const {
    const Calls all = sandbox_.calls();
    return Calls(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }
  // Positions (from 1) of the runs of `calls` that concern the automatic settings.
  static std::vector<std::size_t> autoPositions(const Calls& calls) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (kAutoOptions.contains(calls[i][0])) positions.push_back(i + 1);
    return positions;
  }
  json service(std::size_t i) const { return sandbox_.state()["services"][i]; }

  Sandbox sandbox_;
  json own_;
};

TEST_F(AutoProxy, EnableSwitchesBothOffAndRestoreGivesEverythingBack) {
  ASSERT_EQ(ask("enable"), "OK\n");
  const json wifi = service(0), lan = service(1);
  EXPECT_EQ(wifi["autoProxy"], (json{{"enabled", false}, {"url", kPacUrl}})) << "URL unchanged";
  EXPECT_EQ(lan["autoDiscovery"], false);
  for (const json& s : {wifi, lan}) {
    for (const char* kind : {"web", "secure", "socks"})
      EXPECT_EQ(s[kind], proxy(true, "127.0.0.1", 7897)) << s["name"] << " " << kind;
  }
  // Switched off only where on: Wi-Fi's discovery and the wired port's PAC
  // were off and got no run.
  const Calls calls = sandbox_.calls();
  std::vector<std::vector<std::string>> switches;
  for (const auto& call : calls)
    if (call[0].starts_with("-setauto") || call[0] == "-setproxyautodiscovery")
      switches.push_back(call);
  EXPECT_EQ(switches,
            (Calls{{"-setautoproxystate", kWifi, "off"}, {"-setproxyautodiscovery", kLan, "off"}}));
  const json saved = json::parse(inspect(sandbox_.snapshotPath()).content);
  EXPECT_EQ(saved[0]["autoProxy"], true);
  EXPECT_EQ(saved[0]["autoDiscovery"], false);
  EXPECT_EQ(saved[1]["autoProxy"], false);
  EXPECT_EQ(saved[1]["autoDiscovery"], true);

  ASSERT_EQ(ask("restore"), "OK\n");
  EXPECT_EQ(effective(sandbox_.state()), own_);
  EXPECT_EQ(service(0)["autoProxy"], pacMachine()["services"][0]["autoProxy"]);
  for (const auto& call : sandbox_.calls()) EXPECT_NE(call[0], "-setautoproxyurl");
}

// Snapshot files that say nothing of the automatic settings: written by a
// helper that did not read them, or a new file with the members taken out.
// Restore then brings back the manual settings and leaves PAC and discovery
// exactly as they are at that moment.
TEST_F(AutoProxy, AFileWithoutTheAutomaticSettingsLeavesThemAlone) {
  struct Row {
    const char* label;
    bool strip;           // take the members out of the file
    bool onWhenRestored;  // PAC and discovery switched back on by hand first
    bool expectOn;        // their state after the restore
  };
  const Row rows[] = {
      {"as written: switched back on", false, false, true},
      {"members removed, still off: left off", true, false, false},
      {"members removed, on again: left on", true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_EQ(ask("enable"), "OK\n");
    if (row.strip) {
      json saved = json::parse(inspect(sandbox_.snapshotPath()).content);
      for (auto& record : saved) {
        record.erase("autoProxy");
        record.erase("autoDiscovery");
      }
      testing::writeFile(sandbox_.snapshotPath(), saved.dump());
    }
    if (row.onWhenRestored) {
      // As the user (or a helper of the old kind that never switched them off) left them.
      json state = sandbox_.state();
      state["services"][0]["autoProxy"]["enabled"] = true;
      state["services"][1]["autoDiscovery"] = true;
      sandbox_.writeState(state);
    }
    const std::size_t done = sandbox_.calls().size();
    ASSERT_EQ(ask("restore"), "OK\n");
    EXPECT_EQ(autoPositions(callsSince(done)).empty(), row.strip) << "runs only when known";
    json expected = own_;
    expected[0]["autoProxy"]["enabled"] = row.expectOn;
    expected[1]["autoDiscovery"] = row.expectOn;
    EXPECT_EQ(effective(sandbox_.state()), expected);
    EXPECT_EQ(ask("status"), "OFF\n");
    // Back to the user's own for the next row.
    sandbox_.writeState(pacMachine());
  }
}

// A fault at each run that concerns the automatic settings: the queries fail
// the capture before anything is saved or switched, the switching runs roll
// back, and a failed restore keeps the file for a later one. Found by
// measuring a clean enable and restore, not by counting by hand.
TEST_F(AutoProxy, AFaultAtEachNewRunLosesNothing) {
  ASSERT_EQ(ask("enable"), "OK\n");
  const Calls enableRuns = sandbox_.calls();
  const std::size_t done = enableRuns.size();
  ASSERT_EQ(ask("restore"), "OK\n");
  const Calls restoreRuns = callsSince(done);
  const std::vector<std::size_t> inEnable = autoPositions(enableRuns);
  const std::vector<std::size_t> inRestore = autoPositions(restoreRuns);
  ASSERT_EQ(inEnable.size(), 6u) << "four queries, two switches off";
  ASSERT_EQ(inRestore.size(), 2u) << "two switches on";

  for (const std::size_t k : inEnable) {
    const std::vector<std::string>& run = enableRuns[k - 1];
    // A query's output that cannot be read, or a run that fails outright.
    for (const char* action : {"invalid-utf8", "exit"}) {
      if (run[0].starts_with("-set") && std::string(action) == "invalid-utf8") continue;
      SCOPED_TRACE("enable, run " + std::to_string(k) + " " + run[0] + " " + run[1] + ": " +
                   action);
      setFaults(sandbox_, {{{"call", sandbox_.calls().size() + k}, {"action", action}}});
      const std::size_t before = sandbox_.calls().size();
      EXPECT_EQ(ask("enable"), "ERR_operation_failed\n");
      setFaults(sandbox_, json::array());
      const Calls made = callsSince(before);
      if (run[0].starts_with("-get")) {
        EXPECT_EQ(made.size(), k) << "nothing saved or switched after a failed query";
      } else {
        EXPECT_GT(made.size(), k) << "rolled back";
      }
      EXPECT_FALSE(exists(sandbox_.snapshotPath()));
      EXPECT_EQ(effective(sandbox_.state()), own_);
    }
  }
  for (const std::size_t k : inRestore) {
    SCOPED_TRACE("restore, run " + std::to_string(k));
    ASSERT_EQ(ask("enable"), "OK\n");
    const PathState file = inspect(sandbox_.snapshotPath());
    setFaults(sandbox_, {{{"call", sandbox_.calls().size() + k}, {"action", "exit"}}});
    EXPECT_EQ(ask("restore"), "ERR_operation_failed\n");
    setFaults(sandbox_, json::array());
    EXPECT_EQ(inspect(sandbox_.snapshotPath()), file);
    EXPECT_EQ(ask("restore"), "OK\n");
    EXPECT_EQ(effective(sandbox_.state()), own_);
  }
}

}  // namespace
}  // namespace corvane::e2e
