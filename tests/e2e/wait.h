#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::e2e {

// Waits until `done` holds, looking every 50 ms; false if `limit` passes
// first. A bound on a wait for what the daemon does by itself, never a pace.
inline bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace corvane::e2e
