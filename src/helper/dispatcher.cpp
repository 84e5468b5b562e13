#include <unistd.h>

#include <cerrno>

#include <string>

#include "common/error.h"
#include "common/protocol.h"
#include "helper/service.h"
#include "platform/durable.h"
#include "snapshot/file.h"
#include "switching/limits.h"

namespace corvane {
using namespace protocol;

Snapshot CorvaneProxyService::takeIn(Snapshot& held) {
  const ServiceNameSet known(namesOf(held));
  std::vector<std::string> fresh;
  for (std::string& name : services()) {
    if (!known.contains(name)) fresh.push_back(std::move(name));
  }
  if (fresh.empty()) return {};
  Snapshot added = capture(fresh);
  Snapshot appended = held;
  appended.insert(appended.end(), added.begin(), added.end());
  // All or nothing: a capture or a limit that fails leaves the file as it was.
  save(appended);
  held = std::move(appended);
  return added;
}

bool CorvaneProxyService::held() const {
  // A symbolic link is followed, so a dangling one counts as absent; any
  // other failure (EIO, ELOOP, EACCES) is no answer.
  const std::string path = backup();
  if (::access(path.c_str(), F_OK) == 0) return true;
  const int error = errno;
  if (error == ENOENT) return false;
  throw posixError("access", path, error);
}

std::string CorvaneProxyService::action(const std::string& request) noexcept {
  // Every failure below becomes the one failure reply; its kind is never told.
  try {
    if (request == kStatus) return std::string(held() ? kOn : kOff);

    if (request == kEnable) {
      // A held snapshot is never captured again: restore must bring back the
      // settings from before the first enable. Services that came since are
      // taken in, and everything is switched.
      const bool earlier = held();
      Snapshot snapshot;
      if (earlier) {
        snapshot = load();
        takeIn(snapshot);
      } else {
        snapshot = capture();
        save(snapshot);
      }
      try {
        enable(snapshot);
        return std::string(kOk);
      } catch (...) {
      }
      restore(snapshot);  // if this fails too, the file stays for a later restore
      if (!earlier) {
        // The settings are back; a failure here is harmless (a later restore
        // writes them again), so neither result is examined.
        if (::unlink(backup().c_str()) == 0) platform::syncDirectory(dataDir());
      }
      return std::string(kFailed);
    }

    if (request == kRestore) {
      if (!held()) return std::string(kOk);
      restore(load());
      // Durably: a power loss must not bring back a snapshot whose settings
      // have already been given back.
      removeDurably(dataDir(), backup());
      return std::string(kOk);
    }

    return std::string(kInvalidAction);
  } catch (...) {
    return std::string(kFailed);
  }
}

}  // namespace corvane
