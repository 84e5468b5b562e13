#include "run.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "admin_hint.h"
#include "complain.h"
#include "request.h"
#include "resolve.h"

extern char** environ;

namespace corvane::proxyctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kForwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The helper may be restarting or busy with another client when the command
// ends; the restore is worth waiting for.
constexpr auto kRestoreRetry = std::chrono::seconds(30);
constexpr auto kRestorePause = std::chrono::seconds(1);

// The forwarded signals and SIGCHLD. They stay blocked in this process for
// the rest of its life, and are taken with sigwait, so that none is lost
// between the spawn and the wait, and none interrupts the restore.
sigset_t waitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kForwarded) sigaddset(&set, signal);
  sigaddset(&set, SIGCHLD);
  return set;
}

void onChild(int) {}

bool blockWaitedSignals(const sigset_t& set) {
  // macOS, like the BSDs, discards a signal whose default action is to be
  // ignored, such as SIGCHLD, even while it is blocked; a handler that never
  // runs keeps it pending for sigwait.
  struct sigaction action {};
  action.sa_handler = onChild;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGCHLD, &action, nullptr) == 0 &&
         ::sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

// A forwarded signal that arrived before the command was started, or 0.
int pendingForwarded() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return 0;
  for (const int signal : kForwarded) {
    if (sigismember(&pending, signal) == 1) return signal;
  }
  return 0;
}

// Starts the command with an empty signal mask and default dispositions for
// the waited signals; returns 0 or the error number.
int spawn(const std::string& path, const std::vector<std::string>& command, const sigset_t& waited,
          pid_t& child) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (int error = ::posix_spawnattr_init(&attributes); error != 0) return error;
  sigset_t none;
  sigemptyset(&none);
  int error = ::posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &waited);
  if (error == 0) {
    error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // Every descriptor of ours is close-on-exec; the standard ones are shared.
  if (error == 0)
    error = ::posix_spawn(&child, path.c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  return error;
}

// Forwards signals until the child ends; returns its wait status.
std::optional<int> waitForwarding(pid_t child, const sigset_t& waited) {
  for (;;) {
    int signal = 0;
    if (::sigwait(&waited, &signal) != 0) continue;
    if (signal != SIGCHLD) {
      // A child that has just ended is reaped on the SIGCHLD that follows.
      ::kill(child, signal);
      continue;
    }
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return status;
    if (ended < 0 && errno != EINTR) {
      complain(std::string("cannot wait for the command: ") + std::strerror(errno));
      return std::nullopt;
    }
  }
}

int exitStatusOf(std::optional<int> waitStatus) {
  if (!waitStatus) return kExitFailed;
  if (WIFEXITED(*waitStatus)) return WEXITSTATUS(*waitStatus);
  if (WIFSIGNALED(*waitStatus)) return 128 + WTERMSIG(*waitStatus);
  return kExitFailed;
}

// Sends "restore", trying again while the helper cannot be reached. Says on
// standard error, and returns false, when the settings were not given back.
bool giveBack(uid_t owner) {
  const auto giveUp = Clock::now() + kRestoreRetry;
  Answer answer = ask(owner, protocol::kRestore);
  while (!answer.reached && Clock::now() < giveUp) {
    std::this_thread::sleep_for(kRestorePause);
    answer = ask(owner, protocol::kRestore);
  }
  if (answer.ok()) return true;
  const std::string why = answer.reached ? "the helper replied " + answer.reply : answer.why;
  const std::string retry = owner == ::getuid()
                                ? "corvane-proxyctl restore"
                                : "corvane-proxyctl restore --owner " + std::to_string(owner);
  const bool failed = answer.reached && answer.reply == protocol::kFailed;
  complain("your own proxy settings could not be given back (" + why +
           "); the helper still holds them" + (failed ? adminHint(owner) : hintLines(answer)) +
           "\nto try again:" + commandOnItsLine(retry));
  return false;
}

}  // namespace

int runCommand(uid_t owner, const std::vector<std::string>& command,
               std::optional<std::uint16_t> port) {
  // As a shell would, and before anything is asked of the helper: a command
  // that cannot start never switches a proxy.
  const char* searchPath = std::getenv("PATH");
  const Resolved resolved = resolveCommand(
      command[0], searchPath != nullptr ? searchPath : kDefaultSearchPath, probeFile);
  if (resolved.status != 0) {
    complain(command[0] +
             (resolved.status == kExitNotFound ? ": command not found"
                                               : ": found but cannot be executed") +
             "; nothing was switched");
    return resolved.status;
  }
  const sigset_t waited = waitedSignals();
  if (!blockWaitedSignals(waited)) {
    complain(std::string("cannot block signals: ") + std::strerror(errno));
    return kExitFailed;
  }
  // Only a run that switches the proxy on switches it off again: one that
  // finds it on (a manual enable, an earlier run) leaves it to its owner.
  const Answer before = ask(owner, protocol::kStatus);
  if (!before.reached) {
    complain(unreachedMessage(before, "; " + command[0] + " not started"));
    return kExitUnreachable;
  }
  if (before.reply != protocol::kOn && before.reply != protocol::kOff) {
    complain("unexpected reply from the helper: " + before.reply + "; " + command[0] +
             " not started");
    return kExitFailed;
  }
  const bool ours = before.reply == protocol::kOff;
  const Answer enabled = ask(owner, protocol::enableWord(port));
  if (!enabled.reached) {
    complain(unreachedMessage(enabled, "; " + command[0] + " not started"));
    return kExitUnreachable;
  }
  if (!enabled.ok()) {
    complain("the helper did not switch to the local proxy (it replied " + enabled.reply + "); " +
             command[0] + " not started");
    return kExitFailed;
  }

  pid_t child = -1;
  int status = kExitFailed;
  if (const int signal = pendingForwarded(); signal != 0) {
    // Asked to stop while enabling: the command is not started at all.
    complain(std::string("stopped by signal ") + std::to_string(signal) + "; " + command[0] +
             " not started");
    status = 128 + signal;
  } else if (const int error = spawn(resolved.path, command, waited, child); error != 0) {
    complain("cannot start " + command[0] + ": " + std::strerror(error));
    status = error == ENOENT ? kExitNotFound : kExitNotExecutable;
  } else {
    status = exitStatusOf(waitForwarding(child, waited));
  }
  if (!ours) {
    complain("the local proxy was already on when this run started; it stays on");
    return status;
  }
  return giveBack(owner) ? status : kExitFailed;
}

}  // namespace corvane::proxyctl
