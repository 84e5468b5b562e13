#include <sys/stat.h>

#include <cerrno>

#include "common/error.h"
#include "common/failure.h"
#include "helper/service.h"
#include "snapshot/file.h"
#include "snapshot/json.h"
#include "switching/limits.h"

namespace corvane {

void CorvaneProxyService::save(const Snapshot& snapshot) {
  storage();
  validated(snapshot);
  // A file that load would refuse must never be written: the settings in it
  // could not be restored, and enable would go on to switch them away.
  if (encodedSize(snapshot) > kMaxSnapshotFileBytes) {
    throw HelperFailure::invalid("the snapshot would take more than " +
                                 std::to_string(kMaxSnapshotFileBytes) + " bytes");
  }
  // Written in pieces straight into the file: the text of a large snapshot
  // is never held whole next to the snapshot itself.
  const std::string path = backup();
  replaceFile(dataDir(), path,
              [&snapshot](const PieceSink& put) { encodeSnapshot(snapshot, put); });
  if (::chmod(path.c_str(), 0600) != 0) throw posixError("chmod", path, errno);
}

Snapshot CorvaneProxyService::load(std::vector<std::string>* listed) {
  Snapshot snapshot = decodeSnapshot(readSnapshotFile(backup()));
  // As validated() does, keeping the names for a caller that needs them too.
  std::vector<std::string> live = services();
  checkSnapshot(snapshot, live);
  if (listed != nullptr) *listed = std::move(live);
  return snapshot;
}

}  // namespace corvane
