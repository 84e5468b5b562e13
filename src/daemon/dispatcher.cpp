#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/protocol.h"
#include "platform/durable.h"
#include "service/findings.h"
#include "service/record.h"
#include "service/service.h"
#include "switching/operations.h"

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
    const std::optional<EnableRequest> enable = parseEnable(request);
    if (enable || request == kRestore) settingsRequested();
    if (request == kTarget) {
      const LocalProxy local = localProxy();
      return targetLine({local.port, defaults_.port, local.keepOwnBypass, local.bypass});
    }

    if (enable) {
      // A held snapshot is never captured again: restore must bring back the
      // settings from before the first enable. Services that came since are
      // taken in, and everything is switched.
      const bool earlier = held();
      // "enable" alone keeps the port in effect while a snapshot is held.
      const std::uint16_t was = port_;
      const std::uint16_t port = enable->port.value_or(earlier ? port_ : defaults_.port);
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
                                 quotedName(left.name) + " as it is: " + left.why});
        }
        usePort(port);
      } else {
        snapshot = capture();
        // Before the snapshot: a snapshot on disk always has its port beside it.
        storage();
        usePort(port);
        try {
          save(snapshot);
        } catch (...) {
          port_ = defaults_.port;  // nothing is held: the port file is never read
          throw;
        }
      }
      // A failed roll-back throws: the file stays for a later restore.
      std::string why;
      if (activateOrRollBack(*tool_, snapshot, localProxy(), &why)) {
        recordDone(dataDir(), request,
                   "switched " + countOf(snapshot.size(), "service") + " to " +
                       localEndpoint(port) +
                       (earlier && was != port ? " (from " + localEndpoint(was) + ")" : "") +
                       (takenIn == 0 ? "" : ", took in " + std::to_string(takenIn)));
        return std::string(kOk);
      }
      if (!earlier) {
        // The settings are back; a failure here is harmless (a later restore
        // writes them again), so neither result is examined.
        if (::unlink(backup().c_str()) == 0) platform::syncDirectory(dataDir());
        ::unlink(portFile().c_str());
        port_ = defaults_.port;
      }
      recordFailed(
          dataDir(), request,
          why + (earlier ? "; the settings in the snapshot were written back, and it is kept"
                         : "; the settings were written back, and nothing is kept"));
      return std::string(kFailed);
    }

    if (request == kRestore) {
      const std::size_t written = giveBack();
      recordDone(dataDir(), request,
                 written == 0 ? "nothing was held" : "wrote back " + countOf(written, "service"));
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
