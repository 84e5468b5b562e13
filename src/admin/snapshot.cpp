#include "admin/snapshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "admin/modes.h"
#include "admin/speech.h"
#include "common/failure.h"
#include "service/give_back.h"
#include "snapshot/file.h"
#include "snapshot/json.h"

namespace corvane {

Found readHeld(CorvaneProxyService& service, Held& held, std::string& why) {
  const std::string path = service.backup();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT) return Found::nothing;
    why = "cannot examine the snapshot file " + path + ": " + std::strerror(error);
    return Found::unsafe;
  }
  // The daemon's own reader: what it refuses, the check refuses in its words.
  std::string bytes;
  try {
    bytes = readSnapshotFile(path);
  } catch (const HelperFailure&) {
    why = describeCurrent() + "; the daemon refuses to read it";
    return Found::unsafe;
  } catch (...) {
    why = "the snapshot file " + path + " cannot be read as a snapshot: " + describeCurrent();
    return Found::failed;
  }
  try {
    held.snapshot = decodeSnapshot(bytes);
  } catch (...) {
    why = "the snapshot file " + path + " cannot be read as a snapshot: " + describeCurrent();
    return Found::failed;
  }
  try {
    held.findings =
        judgeAgainstListing(held.snapshot, service.network({"-listallnetworkservices"}));
  } catch (...) {
    why = "cannot list the network services: " + describeCurrent();
    return Found::failed;
  }
  return Found::held;
}

int exitStatusOf(Found found) {
  switch (found) {
    case Found::nothing:
      return kAdminDone;
    case Found::unsafe:
      return kAdminCannotRun;
    case Found::failed:
    case Found::held:
      break;
  }
  return kAdminFailed;
}

bool droppingGoneHelps(const Held& held) {
  return !planGiveBack(held.snapshot, held.findings, false).refusals.empty() &&
         planGiveBack(held.snapshot, held.findings, true).refusals.empty();
}

}  // namespace corvane
