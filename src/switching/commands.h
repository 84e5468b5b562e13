#pragma once

#include <vector>

#include "networksetup/runner.h"
#include "records/records.h"
#include "switching/local_proxy.h"

namespace corvane {

// The tool runs that point every service of a snapshot at the local proxy
// `local`, then switch off automatic proxy configuration and auto-discovery
// where the record says they were on.
std::vector<ToolArgs> activationRuns(const Snapshot& snapshot, const LocalProxy& local = {});

// The tool runs that write a snapshot's saved settings back: the manual
// proxies and bypass domains, then automatic proxy configuration and
// auto-discovery switched on again where the record says they were on.
std::vector<ToolArgs> restorationRuns(const Snapshot& snapshot);

// The same runs for one record: those of a snapshot are its records' runs, one
// record after another. A switch makes them a record at a time, so that the
// runs never hold a copy of every record's texts beside the snapshot.
std::vector<ToolArgs> activationRunsOf(const ProxySnapshot& record, const LocalProxy& local = {});
std::vector<ToolArgs> restorationRunsOf(const ProxySnapshot& record);

}  // namespace corvane
