// Every failed request says what became of the user's settings, in the
// daemon's line, in last-failure and in the `why` reply, one row per
// outcome: nothing switched, put back, kept in the snapshot after a failed
// roll-back, a restore that wrote some services back, and a restore refused
// for a held service that is gone or disabled.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/client.h"
#include "e2e/killing.h"
#include "e2e/machine.h"
#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using nlohmann::json;

// The quotes belong to the value, because the expected messages show a service's name inside them.
const std::string kLanName = "\"USB 10/100/1000 LAN\"";

struct Failing {
  const char* name;
  // Makes the request below fail; the daemon serves, nothing is asked yet.
  std::function<void(Sandbox&)> arrange;
  std::string request;
  std::string said;         // what the line says, from the reason to its end
  const char* statusAfter;  // what `status` answers then
  // GoogleTest finds this by argument-dependent lookup and names the row in its output instead of
  // dumping the bytes.
  friend void PrintTo(const Failing& row, std::ostream* out) { *out << row.name; }
};

// Makes the simulated tool exit with status 14, the number the expected texts repeat. How much of
// the call `match` spells out decides whether a later roll-back runs into the same fault.
void fault(Sandbox& sandbox, const std::vector<std::string>& match) {
  setFaults(sandbox, {{{"match", match}, {"action", "exit"}, {"status", 14}}});
}

// For the restore rows, which need a snapshot to give back. It runs before the machine is changed,
// so that only the restore meets the trouble. ASSERT_EQ needs a function that returns void.
void enabled(Sandbox& sandbox) {
  ASSERT_EQ(ask(sandbox, "enable"), "OK\n");
}

class FailureWords : public ::testing::TestWithParam<Failing> {};

// The daemon starts on a working machine and the row spoils it afterwards, so the start itself
// cannot be what fails.
TEST_P(FailureWords, SayWhatBecameOfTheSettings) {
  const Failing& row = GetParam();
  Sandbox sandbox;
  sandbox.writeState(machine());
  ASSERT_TRUE(sandbox.startServing(kOwner));
  row.arrange(sandbox);
  // The reply is the same for every row; only the recorded words tell the outcomes apart.
  ASSERT_EQ(ask(sandbox, row.request), "ERR_operation_failed\n");
  // Asked before the failure is read back, which also shows that a `status` in between leaves the
  // record in place.
  EXPECT_EQ(ask(sandbox, "status"), std::string(row.statusAfter) + "\n");

  const std::string line = row.request + " failed: ";
  const std::string failure = testing::readFile(sandbox.dataDir() + "/last-failure");
  EXPECT_NE(failure.find(line), std::string::npos) << failure;
  // `said` must end the record, while text before it, such as the tool's path, stays free.
  EXPECT_TRUE(failure.ends_with(row.said + "\n")) << failure;
  const std::string why = ask(sandbox, "why");
  EXPECT_TRUE(why.ends_with(row.said + "\n")) << why;
  // Stopping the daemon hands over its standard error, so this comes after the last request. The
  // words are searched for, not expected at the end, since further lines may follow.
  const HelperExit exit = sandbox.stop();
  EXPECT_NE(exit.err.find(row.said + "\n"), std::string::npos) << exit.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureWords,
    ::testing::Values(
        Failing{"AnEnableThatFailsBeforeSwitching",
                [](Sandbox& s) {
                  // Reading the current settings fails, which comes before any switch, so there is
                  // nothing to roll back.
                  fault(s, {"-getwebproxy", kWifi});
                },
                "enable",
                "-getwebproxy exited with status 14 (service \"Wi-Fi\"); nothing was switched",
                "OFF"},
        Failing{"AnEnableThatIsRolledBack",
                [](Sandbox& s) {
                  // The address limits the fault to the call that switches to the local proxy. The
                  // roll-back writes the user's own server and gets through.
                  fault(s, {"-setsecurewebproxy", kLan, "127.0.0.1"});
                },
                "enable",
                "-setsecurewebproxy exited with status 14 (service " + kLanName +
                    "); the settings were put back",
                "OFF"},
        Failing{"AnEnableWhoseRollBackFailsToo",
                [](Sandbox& s) {
                  // With no on or off given, the fault hits the switch and the roll-back alike, so
                  // the expected text names this call twice.
                  fault(s, {"-setwebproxystate", kWifi});
                },
                "enable",
                "-setwebproxystate exited with status 14 (service \"Wi-Fi\"); the roll-back "
                "failed too: your own settings are kept in the snapshot; `corvane-proxyctl "
                "restore` gives them back once the tool works (the roll-back: "
                "/usr/sbin/networksetup -setwebproxystate exited with status 14 (service "
                "\"Wi-Fi\"))",
                "ON"},
        Failing{"ARestoreThatFailsPartWay",
                [](Sandbox& s) {
                  enabled(s);
                  // Wi-Fi is written back before this fault stops the LAN service, whose other
                  // settings may already be written: hence "or only in part".
                  fault(s, {"-setproxybypassdomains", kLan});
                },
                "restore",
                "-setproxybypassdomains exited with status 14 (service " + kLanName +
                    "); the snapshot is kept, and a restore tries again; written back: "
                    "\"Wi-Fi\"; not written back, or only in part: " +
                    kLanName,
                "ON"},
        Failing{"ARestoreOfAServiceThatIsGone",
                [](Sandbox& s) {
                  enabled(s);
                  json state = s.state();
                  // Index 1 is the LAN service. Wi-Fi is still there, yet it is not written back
                  // either: the restore refuses as a whole.
                  state["services"].erase(1);
                  s.writeState(state);
                },
                "restore",
                "a held service no longer exists: " + kLanName +
                    "; nothing was written back, and the snapshot is kept",
                "ON"},
        Failing{"ARestoreOfAServiceThatIsDisabled",
                [](Sandbox& s) {
                  enabled(s);
                  json state = s.state();
                  // The service stays in the list, so the reason differs from that of the row
                  // above.
                  state["services"][1]["disabled"] = true;
                  s.writeState(state);
                },
                "restore",
                "a held service is disabled: " + kLanName +
                    "; nothing was written back, and the snapshot is kept",
                "ON"}),
    [](const ::testing::TestParamInfo<Failing>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::e2e
