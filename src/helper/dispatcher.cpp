#include <unistd.h>

#include <string>
#include <vector>

#include "common/protocol.h"
#include "helper/service.h"
#include "platform/durable.h"
#include "switching/operations.h"

namespace corvane {
using namespace protocol;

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
        std::vector<std::string> live;
        snapshot = load(&live);
        takeIn(snapshot, live);
      } else {
        snapshot = capture();
        save(snapshot);
      }
      // A failed roll-back throws: the file stays for a later restore.
      if (activateOrRollBack(*tool_, snapshot)) return std::string(kOk);
      if (!earlier) {
        // The settings are back; a failure here is harmless (a later restore
        // writes them again), so neither result is examined.
        if (::unlink(backup().c_str()) == 0) platform::syncDirectory(dataDir());
      }
      return std::string(kFailed);
    }

    if (request == kRestore) {
      giveBack();
      return std::string(kOk);
    }

    return std::string(kInvalidAction);
  } catch (...) {
    return std::string(kFailed);
  }
}

}  // namespace corvane
