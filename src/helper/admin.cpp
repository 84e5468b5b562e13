#include "helper/admin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "common/failure.h"
#include "helper/data_dir.h"
#include "helper/findings.h"
#include "helper/socket_path.h"
#include "helper/watching.h"
#include "networksetup/listing.h"
#include "platform/dir_lock.h"
#include "platform/socket.h"
#include "snapshot/file.h"
#include "snapshot/json.h"
#include "text/unicode.h"

namespace corvane {
namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
}

void complain(const std::string& line) {
  std::fprintf(stderr, "corvane-proxyhelper: %s\n", line.c_str());
}

// The helper's own errors carry no text; the platform's do.
std::string describeCurrent() {
  try {
    throw;
  } catch (const HelperFailure&) {
    return "refused";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string command(std::string_view program, std::string_view mode, std::uint32_t owner) {
  return std::string(program) + " " + std::string(mode) + " --owner " + std::to_string(owner);
}

// Why neither mode may run at all; empty when they may.
std::string notAllowed(const CorvaneProxyService& service) {
  if (::geteuid() != 0) return "must be run as root";
  if (service.owner() < kSmallestOwner)
    return "user id " + std::to_string(service.owner()) + " is below " +
           std::to_string(kSmallestOwner) + ": the helper serves no such user";
  return {};
}

// A held snapshot with each record judged against the services listed now.
struct Held {
  Snapshot snapshot;
  std::vector<RecordFinding> findings;
};

enum class Found { nothing, held, unsafe, failed };

// Reads and judges the snapshot file; `why` says what went wrong, in words.
Found readHeld(CorvaneProxyService& service, Held& held, std::string& why) {
  const std::string path = service.backup();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return Found::nothing;
    why = "cannot examine the snapshot file " + path + ": " + std::strerror(errno);
    return Found::unsafe;
  }
  if (const auto fault = snapshotFileFault(info)) {
    why = "the snapshot file " + path + " is " + *fault + "; the daemon refuses to read it";
    return Found::unsafe;
  }
  try {
    held.snapshot = decodeSnapshot(readSnapshotFile(path));
  } catch (...) {
    why = "the snapshot file " + path + " cannot be read as a snapshot: " + describeCurrent();
    return Found::failed;
  }
  try {
    const std::string listing = service.network({"-listallnetworkservices"});
    held.findings =
        judgeRecords(held.snapshot, serviceNames(listing), disabledServiceNames(listing));
  } catch (...) {
    why = "cannot list the network services (" + describeCurrent() +
          "): networksetup failed, or listed no enabled service or more than " +
          std::to_string(kMaxServices);
    return Found::failed;
  }
  return Found::held;
}

// The data directory as the check finds it, without creating or narrowing it.
// False when the daemon would refuse it.
bool reportDataDir(const std::string& dir, bool& present) {
  if (const auto fault = dataDirParentsFault(dir)) {
    present = false;
    say("data directory " + dir + ": a parent is unsafe, " + *fault +
        "; the daemon refuses to start");
    return false;
  }
  struct stat info {};
  present = ::lstat(dir.c_str(), &info) == 0;
  if (!present) {
    if (errno == ENOENT) {
      say("data directory " + dir + ": absent (the daemon creates it); no snapshot is held");
      return true;
    }
    say("data directory " + dir + ": cannot be examined: " + std::strerror(errno));
    return false;
  }
  if (const auto fault = dataDirFault(info)) {
    say("data directory " + dir + ": " + *fault + "; the daemon refuses to start");
    return false;
  }
  const mode_t mode = info.st_mode & 07777;
  say("data directory " + dir + ": as required, a root-owned directory, mode " + octal(mode) +
      (mode == 0700 ? "" : " (the daemon narrows it to 0700)"));
  return true;
}

void reportSocket(const std::string& path, std::uint32_t owner) {
  const std::optional<bool> answers = platform::listenerAnswers(path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    say("socket " + path + ": absent; no daemon answers");
    return;
  }
  if (examineSocketPath(path, owner) == SocketPathItem::foreign) {
    say("socket " + path + ": something else stands there (not a socket of root or of uid " +
        std::to_string(owner) + "); the daemon refuses to start");
    return;
  }
  const bool asRequired =
      info.st_uid == owner && info.st_gid == 0 && (info.st_mode & 07777) == 0600;
  std::string line = "socket " + path + ": owned by uid " + std::to_string(info.st_uid) +
                     ", group " + std::to_string(info.st_gid) + ", mode " + octal(info.st_mode);
  if (!answers) {
    line += "; cannot tell whether a daemon answers: " + std::string(std::strerror(errno));
  } else if (*answers) {
    line += asRequired ? "; a daemon answers"
                       : "; a daemon answers, but the socket is not as it leaves it";
  } else {
    line += "; no daemon answers (the daemon replaces it when it starts)";
  }
  say(line);
}

void reportLock(const std::string& dir) {
  const std::optional<bool> locked = platform::directoryLocked(dir);
  if (!locked) {
    say("lock on " + dir + ": cannot be told: " + std::strerror(errno));
  } else {
    say("lock on " + dir + ": " +
        (*locked ? "held (by a running daemon, or an administrator's restore)"
                 : "free (no daemon runs)"));
  }
}

// The last thing the daemon's watch did by itself, kept by the daemon in a
// root-only file beside the snapshot.
void reportLastWatchEvent(const std::string& dir) {
  const std::string path = dir + "/" + kWatchEventFile;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    say("last automatic action: none recorded");
    return;
  }
  if (snapshotFileFault(info)) {
    say("last automatic action: " + path + " is not a root-only file; not read");
    return;
  }
  std::string line;
  try {
    line = readSnapshotFile(path);
  } catch (...) {
    say("last automatic action: " + path + " cannot be read: " + describeCurrent());
    return;
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  say("last automatic action: " + text::escapeForTerminal(line));
}

void reportHeld(const Held& held) {
  say("snapshot: held, " + std::to_string(held.snapshot.size()) +
      " record(s); status answers ON until a restore succeeds");
  for (const auto& finding : held.findings) say("  " + describe(finding));
  for (const auto& record : held.snapshot) {
    if (const auto note = passwordNote(record)) say("  " + *note);
  }
}

}  // namespace

int checkMode(CorvaneProxyService& service, std::string_view program) {
  if (const std::string why = notAllowed(service); !why.empty()) {
    complain(why);
    return kAdminCannotRun;
  }
  bool present = false;
  const bool dirSafe = reportDataDir(service.dataDir(), present);
  reportSocket(service.socketPath(), service.owner());
  if (!dirSafe) return kAdminCannotRun;
  if (!present) return kAdminDone;
  reportLock(service.dataDir());
  reportLastWatchEvent(service.dataDir());

  Held held;
  std::string why;
  switch (readHeld(service, held, why)) {
    case Found::nothing:
      say("snapshot: none held; status answers OFF, and a restore has nothing to do");
      return kAdminDone;
    case Found::unsafe:
      say("snapshot: " + why);
      return kAdminCannotRun;
    case Found::failed:
      say("snapshot: " + why);
      say("restore: would fail");
      return kAdminFailed;
    case Found::held:
      break;
  }
  reportHeld(held);
  const auto refusals = restoreRefusals(held.findings, false);
  if (refusals.empty()) {
    say("restore: would succeed, as far as can be known without writing a setting");
    return kAdminDone;
  }
  say("restore: would be refused; a snapshot is restored whole or not at all, and only to live "
      "services");
  if (restoreRefusals(held.findings, true).empty()) {
    say("to give back the live services and give up the others, with the daemon stopped: " +
        command(program, "--restore --drop-gone", service.owner()));
  }
  return kAdminFailed;
}

int restoreMode(CorvaneProxyService& service, bool dropGone, std::string_view program) {
  if (const std::string why = notAllowed(service); !why.empty()) {
    complain(why);
    return kAdminCannotRun;
  }
  const std::string socket = service.socketPath();
  const std::optional<bool> answers = platform::listenerAnswers(socket);
  if (!answers || *answers) {
    complain(answers ? "a daemon answers on " + socket +
                           "; stop it first, or ask it with 'corvane-proxyctl restore'"
                     : "cannot tell whether a daemon answers on " + socket + ": " +
                           std::strerror(errno));
    return kAdminCannotRun;
  }

  // Nothing is created where nothing is held.
  struct stat info {};
  if (::lstat(service.dataDir().c_str(), &info) != 0 && errno == ENOENT) {
    say("no snapshot is held; nothing to restore");
    return kAdminDone;
  }
  try {
    service.storage();
  } catch (...) {
    struct stat dir {};
    const bool seen = ::lstat(service.dataDir().c_str(), &dir) == 0;
    auto fault = seen ? dataDirFault(dir) : std::nullopt;
    if (const auto parent = dataDirParentsFault(service.dataDir()))
      fault = "a parent is unsafe, " + *parent;
    complain("the data directory " + service.dataDir() +
             " is refused: " + (fault ? *fault : describeCurrent()));
    return kAdminCannotRun;
  }

  // The daemon holds this lock for its whole life: while this restore runs,
  // none can start and switch the proxies on with the snapshot about to go.
  const UniqueFd lock = platform::lockDirectory(service.dataDir());
  if (!lock.valid()) {
    const int error = errno;
    complain(error == EWOULDBLOCK
                 ? "a daemon runs (it holds the lock on " + service.dataDir() +
                       "); stop it first, or ask it with 'corvane-proxyctl restore'"
                 : "cannot lock " + service.dataDir() + ": " + std::strerror(error));
    return kAdminCannotRun;
  }

  Held held;
  std::string why;
  switch (readHeld(service, held, why)) {
    case Found::nothing:
      say("no snapshot is held; nothing to restore");
      return kAdminDone;
    case Found::unsafe:
      complain(why);
      return kAdminCannotRun;
    case Found::failed:
      complain(why + "; the snapshot is kept");
      return kAdminFailed;
    case Found::held:
      break;
  }
  if (const auto refusals = restoreRefusals(held.findings, dropGone); !refusals.empty()) {
    for (const auto& refusal : refusals) complain("refused: " + refusal);
    complain("nothing was written; the snapshot is kept" +
             (dropGone || !restoreRefusals(held.findings, true).empty()
                  ? std::string()
                  : "; to give back the live services and give up the others: " +
                        command(program, "--restore --drop-gone", service.owner())));
    return kAdminFailed;
  }

  const Snapshot kept = dropGone ? liveRecords(held.snapshot, held.findings) : held.snapshot;
  for (const auto& finding : held.findings) {
    if (finding.standing != Standing::live)
      complain("dropped " + describe(finding) + "; its saved settings are not written back");
  }
  try {
    // The daemon's own restoration: it validates against the live services
    // again, so no setting is ever written for a service that is not live.
    if (!kept.empty()) service.restore(kept);
  } catch (...) {
    complain("writing the saved settings back failed (" + describeCurrent() +
             "); what was written stays, and the snapshot is kept: see " +
             command(program, "--check", service.owner()));
    return kAdminFailed;
  }
  try {
    removeDurably(service.dataDir(), service.backup());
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

}  // namespace corvane
