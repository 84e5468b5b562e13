#pragma once

#include <vector>

#include "networksetup/runner.h"
#include "snapshot/records.h"

namespace corvane {

// The tool runs that point every service of a snapshot at the local proxy.
std::vector<ToolArgs> activationRuns(const Snapshot& snapshot);

// The tool runs that write a snapshot's saved settings back.
std::vector<ToolArgs> restorationRuns(const Snapshot& snapshot);

}  // namespace corvane
