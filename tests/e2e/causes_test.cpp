// Each cause that fails the daemon, in a request or in the watch's own
// doing, ends in its log line and in the administrator's check ("last
// failure"), in its own words.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/client.h"
#include "e2e/files.h"
#include "e2e/killing.h"
#include "e2e/net_listener.h"
#include "e2e/sandbox.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

void fault(Sandbox& sandbox, const std::vector<std::string>& match, json action) {
  action["match"] = match;
  setFaults(sandbox, json::array({action}));
}

// The line of `text` that holds `what`, or nothing.
std::string lineWith(const std::string& text, const std::string& what) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(what) != std::string::npos) return line;
  }
  return {};
}

struct Cause {
  const char* name;
  std::vector<std::string> times;  // the daemon's watch options
  bool enabledFirst;               // an enable succeeds before `arrange`
  // Arranges the cause; returns a stranger's proxy when one must stay alive
  // meanwhile.
  std::function<std::unique_ptr<NetListener>(Sandbox&)> arrange;
  const char* request;  // asked after `arrange`; none: the watch fails on its own
  const char* what;     // how the recorded line begins
  const char* cause;    // and what it names

  friend void PrintTo(const Cause& row, std::ostream* out) { *out << row.name; }
};

class Causes : public ::testing::TestWithParam<Cause> {};

TEST_P(Causes, ReachTheLogAndTheCheck) {
  const Cause& row = GetParam();
  Sandbox sandbox;
  sandbox.writeState({{"services", {testing::serviceState("Wi-Fi")}}});
  ASSERT_TRUE(sandbox.startServing(kOwner, row.times));
  const std::string socket = sandbox.socketPath(kOwner);
  if (row.enabledFirst) {
    ASSERT_EQ(request(socket, kOwner, "enable").reply, "OK\n");
  }
  const std::unique_ptr<NetListener> stranger = row.arrange(sandbox);
  if (row.request != nullptr) {
    EXPECT_EQ(request(socket, kOwner, row.request).reply, "ERR_operation_failed\n");
  } else {
    // The watch records it on its own; the deadline bounds a hang.
    const std::string failure = sandbox.dataDir() + "/last-failure";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           !(exists(failure) && testing::readFile(failure).find(row.what) != std::string::npos))
      std::this_thread::sleep_for(50ms);
  }
  const HelperExit daemon = sandbox.stop();
  const std::string logged = lineWith(daemon.err, row.what);
  EXPECT_NE(logged.find(row.cause), std::string::npos) << daemon.err;
  EXPECT_NE(logged.find("corvane-proxyhelper: " + std::string(row.what)), std::string::npos)
      << daemon.err;
  const HelperExit check = sandbox.runOnce({"--check", "--owner", std::to_string(kOwner)});
  const std::string told = lineWith(check.out, "last failure: ");
  EXPECT_NE(told.find(row.what), std::string::npos) << check.out;
  EXPECT_NE(told.find(row.cause), std::string::npos) << check.out;
}

const std::vector<std::string> kNoWatch = {"--watch-grace", "86400"};

INSTANTIATE_TEST_SUITE_P(
    Table, Causes,
    ::testing::Values(
        Cause{"ARunsExitStatus", kNoWatch, false,
              [](Sandbox& sandbox) -> std::unique_ptr<NetListener> {
                fault(sandbox, {"-setwebproxy", "Wi-Fi"}, {{"action", "exit"}, {"status", 4}});
                return nullptr;
              },
              "enable", "enable failed: ", "-setwebproxy exited with status 4"},
        Cause{"ALimit", kNoWatch, false,
              [](Sandbox& sandbox) -> std::unique_ptr<NetListener> {
                json state = sandbox.state();
                state["services"][0]["web"] = {
                    {"enabled", true}, {"server", std::string(300, 'p')}, {"port", 80}};
                sandbox.writeState(state);
                return nullptr;
              },
              "enable", "enable failed: ", "web server is longer than 255 characters"},
        Cause{"AFileCheck", kNoWatch, true,
              [](Sandbox& sandbox) -> std::unique_ptr<NetListener> {
                changeMode(sandbox.snapshotPath(), 0644);
                return nullptr;
              },
              "restore", "restore failed: ", "open to group or others (mode 0644)"},
        Cause{"AnUnreadableReport", kNoWatch, false,
              [](Sandbox& sandbox) -> std::unique_ptr<NetListener> {
                fault(sandbox, {"-getwebproxy", "Wi-Fi"}, {{"action", "invalid-utf8"}});
                return nullptr;
              },
              "enable", "enable failed: ", "printed text that is not UTF-8"},
        // A stranger holds the endpoint: the watch gives the settings back at
        // its next look, and a run of that fails.
        Cause{"ARefusedGiveBack",
              {"--watch-interval", "1", "--watch-grace", "86400"},
              true,
              [](Sandbox& sandbox) -> std::unique_ptr<NetListener> {
                fault(sandbox, {"-setproxybypassdomains", "Wi-Fi"},
                      {{"action", "exit"}, {"status", 5}});
                return std::make_unique<NetListener>(sandbox, kStranger, "127.0.0.1");
              },
              nullptr,
              "could not give the user's own proxy settings back (127.0.0.1:7897 is held",
              "-setproxybypassdomains exited with status 5"},
        Cause{"ARefusedTakeIn",
              {"--watch-grace", "86400", "--services-interval", "1"},
              true,
              [](Sandbox& sandbox) -> std::unique_ptr<NetListener> {
                json state = sandbox.state();
                json crowded = testing::serviceState("USB LAN");
                crowded["bypass"] = json::array();
                for (int i = 0; i < 129; ++i) crowded["bypass"].push_back("*.example");
                state["services"].push_back(crowded);
                sandbox.writeState(state);
                return nullptr;
              },
              nullptr,
              "could not take in the new network service; nothing was saved or switched",
              "the bypass list has 129 entries, more than 128"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::e2e
