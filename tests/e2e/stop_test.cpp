// launchd stops a daemon with SIGTERM (and SIGKILL 20 s later). The helper
// must then end with status 0, so that a restart-on-failure policy leaves it
// stopped, and only after the request in flight has been answered and its
// snapshot file written whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/client.h"
#include "e2e/ctl.h"
#include "e2e/files.h"
#include "e2e/sandbox.h"
#include "support/standin.h"

namespace corvane::e2e {
namespace {

using nlohmann::json;

json machineWithFaults(json faults = json::array()) {
  return {{"services", {testing::serviceState("Wi-Fi"), testing::serviceState("Ethernet")}},
          {"faults", std::move(faults)}};
}

// True once the stand-in has been called with arguments that begin so.
bool called(const Sandbox& sandbox, const std::vector<std::string>& prefix) {
  for (const auto& args : sandbox.calls()) {
    if (args.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), args.begin()))
      return true;
  }
  return false;
}

TEST(Stop, WhileIdleEndsWithStatus0AndTheSocketNoLongerAnswers) {
  Sandbox sandbox;
  sandbox.writeState(machineWithFaults());
  ASSERT_TRUE(sandbox.startServing(kOwner));
  ASSERT_EQ(request(sandbox.socketPath(kOwner), kOwner, "status").reply, "OFF\n");

  ASSERT_TRUE(sandbox.signalHelper(SIGTERM));
  const auto exit = sandbox.waitExit();
  ASSERT_TRUE(exit) << "still running after SIGTERM";
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(exit->out, "");
  EXPECT_EQ(exit->err, "");

  // The socket file went with it, so the client knows at once that no
  // helper runs instead of waiting out its retries.
  EXPECT_FALSE(exists(sandbox.socketPath(kOwner)));
  const auto asked = std::chrono::steady_clock::now();
  const Outcome after = ctl(sandbox, kOwner, {"status"});
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(after.status, 3);
  EXPECT_NE(after.err.find("the helper is not running"), std::string::npos) << after;
  EXPECT_LT(took, std::chrono::seconds(4));  // well under the 5 s of retries, even when loaded
}

TEST(Stop, LeavesASocketFileThatIsNoLongerItsOwn) {
  Sandbox sandbox;
  sandbox.writeState(machineWithFaults());
  ASSERT_TRUE(sandbox.startServing(kOwner));
  // Something replaced the socket file while the helper served.
  const std::string path = sandbox.socketPath(kOwner);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  makeStaleSocket(path, kOwner, 0600);
  const PathState replaced = inspect(path);

  ASSERT_TRUE(sandbox.signalHelper(SIGTERM));
  const auto exit = sandbox.waitExit();
  ASSERT_TRUE(exit) << "still running after SIGTERM";
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(inspect(path), replaced);
}

TEST(Stop, DuringAnEnableAnswersItWritesTheSnapshotWholeThenEndsWithStatus0) {
  Sandbox sandbox;
  // The first switch of Wi-Fi's web proxy takes two seconds: the stop
  // arrives while the helper waits for that tool run.
  const std::vector<std::string> slow = {"-setwebproxy", "Wi-Fi"};
  sandbox.writeState(
      machineWithFaults(json::array({{{"match", slow}, {"action", "sleep"}, {"seconds", 2}}})));
  ASSERT_TRUE(sandbox.startServing(kOwner));

  PendingRequest enable(sandbox.socketPath(kOwner), kOwner, "enable");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!called(sandbox, slow) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(called(sandbox, slow)) << "the slow tool run never started";
  ASSERT_TRUE(sandbox.signalHelper(SIGTERM));

  EXPECT_EQ(enable.finish().reply, "OK\n");
  const auto exit = sandbox.waitExit();
  ASSERT_TRUE(exit) << "still running after SIGTERM";
  EXPECT_EQ(exit->status, 0);
  // The one line is the enable it finished; the stop itself is no event.
  EXPECT_TRUE(std::regex_match(
      exit->err,
      std::regex(
          "[-0-9T:]+Z corvane-proxyhelper: enable: switched 2 services to 127.0.0.1:7897\n")))
      << exit->err;

  // The whole capture is in the file, and the switch went through to its end.
  const std::string unset = R"({"enabled":false,"server":"","port":0,"authenticated":false})";
  const std::string saved = R"([{"name":"Wi-Fi","web":)" + unset + R"(,"secure":)" + unset +
                            R"(,"socks":)" + unset +
                            R"(,"bypass":[],"autoProxy":false,"autoDiscovery":false},)"
                            R"({"name":"Ethernet","web":)" +
                            unset + R"(,"secure":)" + unset + R"(,"socks":)" + unset +
                            R"(,"bypass":[],"autoProxy":false,"autoDiscovery":false}])";
  EXPECT_EQ(inspect(sandbox.snapshotPath()).content, saved);
  const json local = {{"enabled", true}, {"server", "127.0.0.1"}, {"port", 7897}};
  const json after = sandbox.state();  // alive for the whole loop
  for (const auto& service : after["services"]) {
    for (const char* kind : {"web", "secure", "socks"})
      EXPECT_EQ(service[kind], local) << service["name"] << " " << kind;
  }
}

}  // namespace
}  // namespace corvane::e2e
