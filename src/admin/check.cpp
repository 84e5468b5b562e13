// The administrator's check: reports what the daemon would find, and what a
// restore would do, without changing anything.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "admin/modes.h"
#include "admin/snapshot.h"
#include "admin/speech.h"
#include "common/mode_text.h"
#include "common/protocol.h"
#include "platform/dir_lock.h"
#include "platform/socket.h"
#include "service/allowed.h"
#include "service/data_dir.h"
#include "service/findings.h"
#include "service/give_back.h"
#include "service/record.h"
#include "service/socket_path.h"
#include "snapshot/file.h"
#include "snapshot/port_file.h"
#include "text/unicode.h"

namespace corvane {
namespace {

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
    const int error = errno;
    if (error == ENOENT) {
      say("data directory " + dir + ": absent (the daemon creates it); no snapshot is held");
      return true;
    }
    say("data directory " + dir + ": cannot be examined: " + std::strerror(error));
    return false;
  }
  if (const auto fault = dataDirFault(info)) {
    say("data directory " + dir + ": " + *fault + "; the daemon refuses to start");
    return false;
  }
  const mode_t mode = info.st_mode & 07777;
  say("data directory " + dir + ": as required, a root-owned directory, mode " + octalMode(mode) +
      (mode == 0700 ? "" : " (the daemon narrows it to 0700)"));
  return true;
}

void reportSocket(const std::string& path, std::uint32_t owner) {
  const platform::SocketProbe probe = platform::probeSocket(path);
  const int probeError = errno;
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
                     ", group " + std::to_string(info.st_gid) + ", mode " + octalMode(info.st_mode);
  switch (probe) {
    case platform::SocketProbe::unknown:
      line += "; cannot tell whether a daemon answers: " + std::string(std::strerror(probeError));
      break;
    case platform::SocketProbe::answers:
      line += asRequired ? "; a daemon answers"
                         : "; a daemon answers, but the socket is not as it leaves it";
      break;
    case platform::SocketProbe::refused:
    case platform::SocketProbe::gone:
      line += "; no daemon answers (the daemon replaces it when it starts)";
      break;
  }
  say(line);
}

void reportLock(const std::string& dir) {
  const std::optional<bool> locked = platform::directoryLocked(dir);
  if (!locked) {
    const int error = errno;
    say("lock on " + dir + ": cannot be told: " + std::strerror(error));
  } else {
    say("lock on " + dir + ": " +
        (*locked ? "held (by a running daemon, or an administrator's restore)"
                 : "free (no daemon runs)"));
  }
}

// A line the daemon keeps in a root-only file beside the snapshot, with its
// time: the watch's last action, or the last failure.
void reportKeptLine(const std::string& dir, const char* file, const std::string& label) {
  const std::string path = dir + "/" + file;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    say(label + ": none recorded");
    return;
  }
  if (snapshotFileFault(info)) {
    say(label + ": " + path + " is not a root-only file; not read");
    return;
  }
  std::string line;
  try {
    line = readSnapshotFile(path);
  } catch (...) {
    say(label + ": " + path + " cannot be read: " + describeCurrent());
    return;
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  say(label + ": " + text::escapeForTerminal(line));
}

// The port the switched services point at while a snapshot is held, as the
// daemon reads it when it starts.
void reportPort(const CorvaneProxyService& service) {
  const PortRead read = readPortFile(service.portFile());
  if (read.port) {
    say("port in effect: " + protocol::localEndpoint(*read.port) + " (" + service.portFile() +
        "); the watch judges it");
  } else {
    say("port in effect: unknown (" + text::escapeForTerminal(read.why) +
        "); a daemon started now judges its default port");
  }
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
  if (const std::string why = notAllowed(service.owner()); !why.empty()) {
    complain(why);
    return kAdminCannotRun;
  }
  bool present = false;
  const bool dirSafe = reportDataDir(service.dataDir(), present);
  reportSocket(service.socketPath(), service.owner());
  if (!dirSafe) return kAdminCannotRun;
  if (!present) return kAdminDone;
  reportLock(service.dataDir());
  reportKeptLine(service.dataDir(), kWatchEventFile, "last automatic action");
  reportKeptLine(service.dataDir(), kFailureFile, "last failure");
  reportKeptLine(service.dataDir(), kOptionsFile, "daemon options (at its last start)");

  Held held;
  std::string why;
  if (const Found found = readHeld(service, held, why); found != Found::held) {
    say(found == Found::nothing
            ? "snapshot: none held; status answers OFF, and a restore has nothing to do"
            : "snapshot: " + why);
    if (found == Found::failed) say("restore: would fail");
    return exitStatusOf(found);
  }
  reportHeld(held);
  reportPort(service);
  const auto refusals = planGiveBack(held.snapshot, held.findings, false).refusals;
  if (refusals.empty()) {
    say("restore: would succeed, as far as can be known without writing a setting");
    return kAdminDone;
  }
  say("restore: would be refused; a snapshot is restored whole or not at all, and only to live "
      "services");
  if (droppingGoneHelps(held)) {
    say("to give back the live services and give up the others, stop the daemon first:");
    say("  " + stopDaemonCommand());
    say("  sudo " + adminCommand(program, "--restore --drop-gone", service.owner()));
    say("  " + startDaemonCommand());
  }
  return kAdminFailed;
}

}  // namespace corvane
