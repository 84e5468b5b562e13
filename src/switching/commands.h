#pragma once

#include <vector>

#include "networksetup/runner.h"
#include "records/records.h"

namespace corvane {

// The tool runs that point every service of a snapshot at the local proxy,
// then switch off automatic proxy configuration and auto-discovery where the
// record says they were on.
std::vector<ToolArgs> activationRuns(const Snapshot& snapshot);

// The tool runs that write a snapshot's saved settings back: the manual
// proxies and bypass domains, then automatic proxy configuration and
// auto-discovery switched on again where the record says they were on.
std::vector<ToolArgs> restorationRuns(const Snapshot& snapshot);

}  // namespace corvane
