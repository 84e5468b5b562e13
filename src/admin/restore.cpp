// The administrator's one-shot restore: what the daemon's "restore" request
// does, with the daemon stopped, and optionally giving up vanished services.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "admin/modes.h"
#include "admin/snapshot.h"
#include "admin/speech.h"
#include "common/failure.h"
#include "platform/socket.h"
#include "service/allowed.h"
#include "service/findings.h"
#include "service/give_back.h"
#include "service/lock.h"

namespace corvane {
namespace {

// Whether no daemon answers on the owner's socket; says why not otherwise.
bool noDaemonAnswers(const CorvaneProxyService& service) {
  const std::string socket = service.socketPath();
  const platform::SocketProbe probe = platform::probeSocket(socket);
  const int probeError = errno;
  if (probe == platform::SocketProbe::answers) {
    complain("a daemon answers on " + socket + "; " + askOrStopTheDaemon(service.owner()));
    return false;
  }
  if (probe == platform::SocketProbe::unknown) {
    complain("cannot tell whether a daemon answers on " + socket + ": " +
             std::strerror(probeError));
    return false;
  }
  return true;
}

// Writes `held` back, as planGiveBack plans it, and removes the snapshot.
int giveBack(CorvaneProxyService& service, const Held& held, bool dropGone,
             std::string_view program) {
  const GiveBackPlan plan = planGiveBack(held.snapshot, held.findings, dropGone);
  if (!plan.refusals.empty()) {
    for (const auto& refusal : plan.refusals) complain("refused: " + refusal);
    complain("nothing was written; the snapshot is kept" +
             (dropGone || !droppingGoneHelps(held)
                  ? std::string()
                  : "; to give back the live services and give up the others: " +
                        adminCommand(program, "--restore --drop-gone", service.owner())));
    return kAdminFailed;
  }

  const Snapshot& kept = plan.kept;
  for (const std::size_t i : plan.notLive) {
    complain("dropped " + describe(held.findings[i], false) +
             "; its saved settings are not written back");
  }
  try {
    // The daemon's own restoration: it validates against the live services
    // again, so no setting is ever written for a service that is not live.
    if (!kept.empty()) service.restore(kept);
  } catch (...) {
    complain("writing the saved settings back failed (" + describeCurrent() +
             "); what was written stays, and the snapshot is kept: see " +
             adminCommand(program, "--check", service.owner()));
    return kAdminFailed;
  }
  try {
    service.forget();
  } catch (...) {
    complain("the settings were written back, but the snapshot file could not be removed: " +
             describeCurrent());
    return kAdminFailed;
  }
  say("restored " + std::to_string(kept.size()) + " service(s); the snapshot is removed");
  for (const auto& record : kept) {
    if (const auto note = passwordNote(record)) say(*note);
  }
  return kAdminDone;
}

}  // namespace

int restoreMode(CorvaneProxyService& service, bool dropGone, std::string_view program) {
  if (const std::string why = notAllowed(service.owner()); !why.empty()) {
    complain(why);
    return kAdminCannotRun;
  }
  if (!noDaemonAnswers(service)) return kAdminCannotRun;

  // Nothing is created where nothing is held.
  struct stat info {};
  if (::lstat(service.dataDir().c_str(), &info) != 0 && errno == ENOENT) {
    say("no snapshot is held; nothing to restore");
    return kAdminDone;
  }
  try {
    service.storage();
  } catch (...) {
    complain("the data directory " + service.dataDir() + " is refused: " + describeCurrent());
    return kAdminCannotRun;
  }

  // The daemon holds this lock for its whole life: while this restore runs,
  // none can start and switch the proxies on with the snapshot about to go.
  UniqueFd lock;
  try {
    lock = lockDataDir(service);
  } catch (const HelperFailure&) {
    complain(describeCurrent() + "; " + askOrStopTheDaemon(service.owner()));
    return kAdminCannotRun;
  } catch (...) {
    complain(describeCurrent());
    return kAdminCannotRun;
  }

  Held held;
  std::string why;
  if (const Found found = readHeld(service, held, why); found != Found::held) {
    if (found == Found::nothing) say("no snapshot is held; nothing to restore");
    if (found == Found::unsafe) complain(why);
    if (found == Found::failed) complain(why + "; the snapshot is kept");
    return exitStatusOf(found);
  }
  return giveBack(service, held, dropGone, program);
}

}  // namespace corvane
