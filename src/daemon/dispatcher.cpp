#include "daemon/dispatcher.h"

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/protocol.h"
#include "common/version.h"
#include "daemon/request_lines.h"
#include "service/record.h"
#include "service/service.h"
#include "switching/operations.h"
#include "text/words.h"

namespace corvane {
using namespace protocol;

namespace {

void recordDone(const std::string& dataDir, std::string_view request, const std::string& what) {
  record(dataDir, {Outcome::done, false, std::string(request) + ": " + what, false, true});
}

void recordFailed(const std::string& dataDir, std::string_view request, const std::string& why) {
  record(dataDir, {Outcome::failed, false, std::string(request) + " failed: " + why});
}

// An enable: captures (or loads and takes in), then switches, and rolls a
// failed switch back. Each failure is recorded with what became of the
// settings; true when everything was switched.
bool enable(CorvaneProxyService& service, std::string_view request, const EnableRequest& asked) {
  // A held snapshot is never captured again: restore must bring back the
  // settings from before the first enable. Services that came since are
  // taken in, and everything is switched.
  EnableFailure failure;
  Snapshot snapshot;
  std::size_t takenIn = 0;
  std::uint16_t was = 0;
  std::uint16_t port = 0;
  try {
    failure.earlier = service.held();
    // "enable" alone keeps the port in effect while a snapshot is held.
    was = service.port();
    port = asked.port.value_or(failure.earlier ? was : service.defaults().port);
    if (failure.earlier) {
      Listed live;
      snapshot = service.load(&live);
      // One that cannot be taken in blocks none of the others; the reply
      // cannot say which, so the record does.
      const TakenIn taken = service.takeIn(snapshot, live);
      takenIn = taken.added.size();
      for (const LeftOut& left : taken.leftOut) {
        record(service.dataDir(), {Outcome::failed, false, leftOutLine(request, left)});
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
  } catch (...) {
    failure.why = describeCurrentException();
    record(service.dataDir(), {Outcome::failed, false, enableFailedLine(failure), false, true});
    return false;
  }
  Progress switched;
  try {
    activateSnapshot(service.tool(), snapshot, service.localProxy(), &switched);
    recordDone(service.dataDir(), request,
               "switched " + text::countOf(snapshot.size(), "service") + " to " +
                   localEndpoint(port) +
                   (failure.earlier && was != port ? " (from " + localEndpoint(was) + ")" : "") +
                   (takenIn == 0 ? "" : ", took in " + std::to_string(takenIn)));
    return true;
  } catch (...) {
    failure.why = describeCurrentException();
  }
  try {
    restoreSnapshot(service.tool(), snapshot);
    // Nothing had been changed when the switch failed before its first run.
    failure.end = switched.touched ? EnableEnd::putBack : EnableEnd::nothingSwitched;
  } catch (...) {
    // The file stays for a later restore.
    failure.end = EnableEnd::rollBackFailed;
    failure.rollBackWhy = describeCurrentException();
  }
  if (!failure.earlier && failure.end != EnableEnd::rollBackFailed) {
    // The settings are back. A file that stays is harmless (a later restore
    // writes them again), but status answers ON until then.
    try {
      service.forget();
    } catch (...) {
      failure.end = EnableEnd::putBack;
      failure.removalWhy = describeCurrentException();
    }
  }
  record(service.dataDir(), {Outcome::failed, false, enableFailedLine(failure), false, true});
  return false;
}

// A restore: writes back what the snapshot holds and removes it; a failure
// is recorded with which services were written back and which were not.
bool restore(CorvaneProxyService& service, std::string_view request) {
  GiveBackProgress progress;
  try {
    const std::size_t written = service.giveBack(&progress);
    recordDone(
        service.dataDir(), request,
        written == 0 ? "nothing was held" : "wrote back " + text::countOf(written, "service"));
    return true;
  } catch (...) {
    const RestoreFailure failure{describeCurrentException(), progress.names,
                                 progress.switched.records, progress.switched.touched};
    record(service.dataDir(), {Outcome::failed, false, restoreFailedLine(failure), false, true});
    return false;
  }
}

}  // namespace

std::string answer(CorvaneProxyService& service, const std::string& request) noexcept {
  // Every failure below becomes the one failure reply; its reason is
  // recorded (record.h), never told to the client but through `why`.
  try {
    if (request == kStatus) return std::string(service.held() ? kOn : kOff);
    if (request == kWhy) return lastReason(service.dataDir());
    if (request == kVersion) return std::string(programVersion());
    const std::optional<EnableRequest> asked = parseEnable(request);
    if (asked || request == kRestore) settingsRequested();
    if (request == kTarget) {
      const LocalProxy local = service.localProxy();
      return targetLine({local.port, service.defaults().port, local.keepOwnBypass, local.bypass});
    }
    if (asked) return std::string(enable(service, request, *asked) ? kOk : kFailed);
    if (request == kRestore) return std::string(restore(service, request) ? kOk : kFailed);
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
