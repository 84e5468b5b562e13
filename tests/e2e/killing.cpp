#include "e2e/killing.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "e2e/client.h"

namespace corvane::e2e {

using nlohmann::json;

void setFaults(const Sandbox& sandbox, const json& faults) {
  json state = sandbox.state();
  if (faults.empty()) {
    state.erase("faults");
  } else {
    state["faults"] = faults;
  }
  sandbox.writeState(state);
}

// A bound, not a pace: on a loaded machine (two sanitized suites on two
// cores) the runs before the held one can take many seconds.
bool waitForCalls(const Sandbox& sandbox, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sandbox.calls().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

namespace {

void expectKilled(Sandbox& sandbox) {
  const auto exit = sandbox.waitExit();
  ASSERT_TRUE(exit.has_value()) << "the sandbox outlived its helper";
  EXPECT_EQ(exit->status, 128 + SIGKILL);
}

}  // namespace

void killDuringRun(Sandbox& sandbox, uid_t owner, const std::string& word, std::size_t k) {
  const std::size_t done = sandbox.calls().size();
  setFaults(sandbox, {{{"call", done + k}, {"action", "sleep"}, {"seconds", 60}}});
  PendingRequest pending(sandbox.socketPath(owner), owner, word);
  ASSERT_TRUE(waitForCalls(sandbox, done + k)) << "run " << k << " never started";
  ASSERT_EQ(sandbox.calls().size(), done + k) << "the run was not held";
  ASSERT_TRUE(sandbox.signalHelper(SIGKILL));
  EXPECT_TRUE(pending.finish().closedWithoutReply());
  expectKilled(sandbox);
  setFaults(sandbox, json::array());
}

void killIdle(Sandbox& sandbox) {
  ASSERT_TRUE(sandbox.signalHelper(SIGKILL));
  expectKilled(sandbox);
}

}  // namespace corvane::e2e
