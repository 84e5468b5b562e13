#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/failure.h"
#include "helper/service.h"
#include "snapshot/file.h"
#include "snapshot/json.h"

namespace corvane {

void CorvaneProxyService::save(const Snapshot& snapshot) {
  storage();
  validated(snapshot);
  const std::string bytes = encodeSnapshot(snapshot);
  // A file that load would refuse must never be written: the settings in it
  // could not be restored, and enable would go on to switch them away.
  if (bytes.size() > kMaxSnapshotFileBytes) throw HelperFailure::invalid;
  const std::string path = backup();
  replaceFile(dataDir(), path, bytes);
  if (::chmod(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category());
}

Snapshot CorvaneProxyService::load() {
  Snapshot snapshot = decodeSnapshot(readSnapshotFile(backup()));
  validated(snapshot);
  return snapshot;
}

}  // namespace corvane
