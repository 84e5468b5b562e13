#pragma once

#include <string>

#include "records/records.h"

namespace corvane {

// Replaces the snapshot file at `path`, in directory `dir`, with `snapshot`
// (replaceFile, then 0600). A snapshot whose file would be larger than
// kMaxSnapshotFileBytes is refused (HelperFailure::invalid) before anything
// is written: load would refuse that file.
void storeSnapshot(const std::string& dir, const std::string& path, const Snapshot& snapshot);

// The snapshot in the file at `path`, read as readSnapshotFile reads it and
// decoded strictly (decodeSnapshot); it is not judged against the live
// services.
Snapshot loadSnapshot(const std::string& path);

}  // namespace corvane
