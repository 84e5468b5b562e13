#pragma once

#include <sys/types.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/sandbox.h"

// Killing the helper at a chosen moment of a request.
namespace corvane::e2e {

// Puts `faults` into the stand-in's state; an empty array removes them.
void setFaults(const Sandbox& sandbox, const nlohmann::json& faults);

// Waits until the stand-in has logged `count` calls in all.
[[nodiscard]] bool waitForCalls(const Sandbox& sandbox, std::size_t count);

// Sends `word` as `owner` with the stand-in holding its run `k` (counted from
// 1 for this request), kills the helper with SIGKILL while that run is in
// progress, and waits until the sandbox has ended. Clears the faults.
void killDuringRun(Sandbox& sandbox, uid_t owner, const std::string& word, std::size_t k);

// Kills a helper that is waiting for a request, and waits until it has ended.
void killIdle(Sandbox& sandbox);

}  // namespace corvane::e2e
