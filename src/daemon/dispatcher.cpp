#include "daemon/dispatcher.h"

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/protocol.h"
#include "common/version.h"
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

std::string answer(CorvaneProxyService& service, const std::string& request) noexcept {
  // Every failure below becomes the one failure reply; its reason is
  // recorded (record.h), never told to the client but through `why`.
  try {
    if (request == kStatus) return std::string(service.held() ? kOn : kOff);
    if (request == kWhy) return lastReason(service.dataDir());
    if (request == kVersion) return std::string(programVersion());
    const std::optional<EnableRequest> enable = parseEnable(request);
    if (enable || request == kRestore) settingsRequested();
    if (request == kTarget) {
      const LocalProxy local = service.localProxy();
      return targetLine({local.port, service.defaults().port, local.keepOwnBypass, local.bypass});
    }

    if (enable) {
      // A held snapshot is never captured again: restore must bring back the
      // settings from before the first enable. Services that came since are
      // taken in, and everything is switched.
      const bool earlier = service.held();
      // "enable" alone keeps the port in effect while a snapshot is held.
      const std::uint16_t was = service.port();
      const std::uint16_t port = enable->port.value_or(earlier ? was : service.defaults().port);
      Snapshot snapshot;
      std::size_t takenIn = 0;
      if (earlier) {
        std::vector<std::string> live;
        snapshot = service.load(&live);
        // One that cannot be taken in blocks none of the others; the reply
        // cannot say which, so the record does.
        const TakenIn taken = service.takeIn(snapshot, live);
        takenIn = taken.added.size();
        for (const LeftOut& left : taken.leftOut) {
          record(service.dataDir(), {Outcome::failed, false,
                                     std::string(request) + " left the new network service " +
                                         text::quotedName(left.name) + " as it is: " + left.why});
        }
        service.usePort(port);
      } else {
        snapshot = service.capture();
        // Before the snapshot: a snapshot on disk always has its port beside it.
        service.storage();
        service.usePort(port);
        try {
          service.save(snapshot);
        } catch (...) {
          service.forgetPort();  // nothing is held: the port file would never be read
          throw;
        }
      }
      // A failed roll-back throws: the file stays for a later restore.
      std::string why;
      if (activateOrRollBack(service.tool(), snapshot, service.localProxy(), &why)) {
        recordDone(service.dataDir(), request,
                   "switched " + text::countOf(snapshot.size(), "service") + " to " +
                       localEndpoint(port) +
                       (earlier && was != port ? " (from " + localEndpoint(was) + ")" : "") +
                       (takenIn == 0 ? "" : ", took in " + std::to_string(takenIn)));
        return std::string(kOk);
      }
      std::string after = earlier
                              ? "; the settings in the snapshot were written back, and it is kept"
                              : "; the settings were written back, and nothing is kept";
      if (!earlier) {
        // The settings are back. A file that stays is harmless (a later
        // restore writes them again), but status answers ON until then.
        try {
          service.forget();
        } catch (...) {
          after = "; the settings were written back, but the snapshot could not be removed (" +
                  describeCurrentException() + "): status answers ON until a restore";
        }
      }
      recordFailed(service.dataDir(), request, why + after);
      return std::string(kFailed);
    }

    if (request == kRestore) {
      const std::size_t written = service.giveBack();
      recordDone(
          service.dataDir(), request,
          written == 0 ? "nothing was held" : "wrote back " + text::countOf(written, "service"));
      return std::string(kOk);
    }

    return std::string(kInvalidAction);
  } catch (...) {
    // An unknown exception is named as one (describeCurrentException).
    try {
      recordFailed(service.dataDir(), request, describeCurrentException());
    } catch (...) {
      // Out of memory for the words: the reply is all that can be given.
    }
    return std::string(kFailed);
  }
}

}  // namespace corvane
