#include <unistd.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "common/protocol.h"
#include "common/version.h"
#include "platform/durable.h"
#include "service/record.h"
#include "service/service.h"
#include "switching/operations.h"
#include "text/words.h"

namespace corvane {
using namespace protocol;

namespace {

void recordDone(const std::string& dataDir, std::string_view request, const std::string& what) {
  record(dataDir, {Outcome::done, false, std::string(request) + ": " + what});
}

void recordFailed(const std::string& dataDir, std::string_view request, const std::string& why) {
  record(dataDir, {Outcome::failed, false, std::string(request) + " failed: " + why});
}

}  // namespace

std::string CorvaneProxyService::action(const std::string& request) noexcept {
  // Every failure below becomes the one failure reply; its reason is
  // recorded (record.h), never told to the client but through `why`.
  try {
    if (request == kStatus) return std::string(held() ? kOn : kOff);
    if (request == kWhy) return lastReason(dataDir());
    if (request == kVersion) return std::string(programVersion());
    if (request == kEnable || request == kRestore) settingsRequested();

    if (request == kEnable) {
      // A held snapshot is never captured again: restore must bring back the
      // settings from before the first enable. Services that came since are
      // taken in, and everything is switched.
      const bool earlier = held();
      Snapshot snapshot;
      std::size_t takenIn = 0;
      if (earlier) {
        std::vector<std::string> live;
        snapshot = load(&live);
        // One that cannot be taken in blocks none of the others; the reply
        // cannot say which, so the record does.
        const TakenIn taken = takeIn(snapshot, live);
        takenIn = taken.added.size();
        for (const LeftOut& left : taken.leftOut) {
          record(dataDir(), {Outcome::failed, false,
                             std::string(request) + " left the new network service " +
                                 text::quotedName(left.name) + " as it is: " + left.why});
        }
      } else {
        snapshot = capture();
        save(snapshot);
      }
      // A failed roll-back throws: the file stays for a later restore.
      std::string why;
      if (activateOrRollBack(*tool_, snapshot, &why)) {
        recordDone(dataDir(), request,
                   "switched " + text::countOf(snapshot.size(), "service") +
                       (takenIn == 0 ? "" : ", took in " + std::to_string(takenIn)));
        return std::string(kOk);
      }
      if (!earlier) {
        // The settings are back; a failure here is harmless (a later restore
        // writes them again), so neither result is examined.
        if (::unlink(backup().c_str()) == 0) platform::syncDirectory(dataDir());
      }
      recordFailed(
          dataDir(), request,
          why + (earlier ? "; the settings in the snapshot were written back, and it is kept"
                         : "; the settings were written back, and nothing is kept"));
      return std::string(kFailed);
    }

    if (request == kRestore) {
      const std::size_t written = giveBack();
      recordDone(
          dataDir(), request,
          written == 0 ? "nothing was held" : "wrote back " + text::countOf(written, "service"));
      return std::string(kOk);
    }

    return std::string(kInvalidAction);
  } catch (...) {
    // An unknown exception is named as one (describeCurrentException).
    try {
      recordFailed(dataDir(), request, describeCurrentException());
    } catch (...) {
      // Out of memory for the words: the reply is all that can be given.
    }
    return std::string(kFailed);
  }
}

}  // namespace corvane
