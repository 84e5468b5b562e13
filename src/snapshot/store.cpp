#include "snapshot/store.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/error.h"
#include "common/failure.h"
#include "snapshot/file.h"
#include "snapshot/json.h"

namespace corvane {

void storeSnapshot(const std::string& dir, const std::string& path, const Snapshot& snapshot) {
  // A file that load would refuse must never be written: the settings in it
  // could not be restored, and enable would go on to switch them away.
  if (encodedSize(snapshot) > kMaxSnapshotFileBytes) {
    throw HelperFailure::invalid("the snapshot would take more than " +
                                 std::to_string(kMaxSnapshotFileBytes) + " bytes");
  }
  // Written in pieces straight into the file: the text of a large snapshot
  // is never held whole next to the snapshot itself.
  replaceFile(dir, path, [&snapshot](const PieceSink& put) { encodeSnapshot(snapshot, put); });
  if (::chmod(path.c_str(), 0600) != 0) throw posixError("chmod", path, errno);
}

Snapshot loadSnapshot(const std::string& path) {
  return decodeSnapshot(readSnapshotFile(path));
}

}  // namespace corvane
