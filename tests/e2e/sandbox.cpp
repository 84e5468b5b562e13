#include "e2e/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

#include "e2e/processes.h"
#include "support/child.h"

namespace corvane::e2e {
namespace {

// The binary under test: the one just built, unless CORVANE_E2E_HELPER names
// another (an installed copy, or a deliberately broken one to try a test on).
std::string helperPath() {
  const char* chosen = ::getenv("CORVANE_E2E_HELPER");
  return chosen != nullptr && *chosen != '\0' ? chosen : CORVANE_BIN_DIR "/corvane-proxyhelper";
}
const std::string kStandin = std::string(CORVANE_BIN_DIR) + "/networksetup-standin";
const std::string kSandboxRun = std::string(CORVANE_SOURCE_DIR) + "/scripts/sandbox-run";

// Creation, and the change of owner that follows it.
constexpr uint32_t kRunEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void makeDir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) fail("mkdir");
  // Not subject to the umask: other users must be able to reach the socket.
  if (::chmod(path.c_str(), mode) != 0) fail("chmod");
}

UniqueFd openOutput(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) fail("open");
  return fd;
}

std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds timeout) {
  return std::chrono::steady_clock::now() + timeout;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Sandbox::Sandbox() {
  makeDir(root_.path(), 0755);
  makeDir(libraryDir(), 0755);
  makeDir(runDir(), 0755);
  makeDir(simDir(), 0755);
}

Sandbox::~Sandbox() {
  if (pid_ > 0 && !waitStatus_) {
    ::kill(pid_, SIGKILL);
    reap(0);
  }
}

std::string Sandbox::dataDir() const {
  return libraryDir() + "/Application Support/Corvane";
}

std::string Sandbox::snapshotPath() const {
  return dataDir() + "/system-proxy-snapshot.json";
}

std::string Sandbox::socketPath(std::uint32_t uid) const {
  return runDir() + "/corvane-proxy-" + std::to_string(uid) + ".sock";
}

void Sandbox::start(const std::vector<std::string>& args, std::optional<uid_t> asUid) {
  if (pid_ > 0 && !waitStatus_) throw std::logic_error("the helper is still running");
  // A helper that has ended may be started again on the same directories,
  // as after a restart of the machine.
  pid_ = -1;
  waitStatus_.reset();
  runEvents_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!runEvents_.valid()) fail("inotify_init1");
  if (::inotify_add_watch(runEvents_.get(), runDir().c_str(), kRunEvents) < 0) {
    fail("inotify_add_watch");
  }
  created_.clear();

  const UniqueFd out = openOutput(root_ / "helper.stdout");
  const UniqueFd err = openOutput(root_ / "helper.stderr");
  const UniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!in.valid()) fail("open /dev/null");

  std::vector<std::string> words = {kSandboxRun, root_.path(), helperPath(), kStandin};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string runAs = asUid ? std::to_string(*asUid) : std::string();
  const std::string tracePath = root_ / "trace.log";

  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // dup2 leaves the copies inheritable; everything else is close-on-exec.
    if (::dup2(in.get(), 0) < 0 || ::dup2(out.get(), 1) < 0 || ::dup2(err.get(), 2) < 0) {
      ::_exit(127);
    }
    if (asUid) ::setenv("SANDBOX_RUN_AS_UID", runAs.c_str(), 1);
    if (!closeAtStart_.empty()) ::setenv("SANDBOX_RUN_CLOSE_FDS", closeAtStart_.c_str(), 1);
    if (traced_) ::setenv("SANDBOX_RUN_TRACE", tracePath.c_str(), 1);
    if (!systemLog_.empty()) ::setenv("SANDBOX_RUN_SYSTEM_LOG", systemLog_.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidFd_.valid()) fail("pidfd_open");
}

HelperExit Sandbox::runOnce(const std::vector<std::string>& args,
                            std::optional<uid_t> asUid) const {
  std::vector<std::string> words = {root_.path(), helperPath(), kStandin};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  if (asUid) environment.push_back("SANDBOX_RUN_AS_UID=" + std::to_string(*asUid));
  testing::TempDir scratch;
  const testing::ChildResult child = testing::runChild(
      kSandboxRun, words, {.environment = environment, .stderrPath = scratch / "err"});
  return {child.signal != 0 ? 128 + child.signal : child.exitStatus, child.output,
          testing::readFile(scratch / "err")};
}

bool Sandbox::startServing(std::uint32_t owner, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {"--owner", std::to_string(owner)};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  start(args);
  if (waitForSocket(owner)) return true;
  if (running()) {
    ADD_FAILURE() << "the helper runs but no socket owned by " << owner << " appeared at "
                  << socketPath(owner);
  } else {
    const HelperExit exit = exitResult();
    ADD_FAILURE() << "the helper ended with status " << exit.status << " before serving; stderr:\n"
                  << exit.err;
  }
  return false;
}

bool Sandbox::drainRunEvents(const std::string& name) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(runEvents_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        created_.insert(event->name);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return created_.count(name) > 0;
}

bool Sandbox::waitForSocket(std::uint32_t id, uid_t fileOwner, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) throw std::logic_error("the sandbox was not started");
  const std::string path = socketPath(id);
  const std::string name = path.substr(runDir().size() + 1);
  const auto deadline = deadlineAfter(timeout);
  for (;;) {
    const bool created = drainRunEvents(name);
    struct stat st {};
    if (created && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_uid == fileOwner) {
      return true;
    }
    if (!running()) return false;
    const int left = millisecondsUntil(deadline);
    if (left == 0) return false;
    pollfd fds[] = {{runEvents_.get(), POLLIN, 0}, {pidFd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, left) < 0 && errno != EINTR) fail("poll");
  }
}

std::optional<HelperExit> Sandbox::waitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) throw std::logic_error("the sandbox was not started");
  if (!waitStatus_) {
    pollfd fd = {pidFd_.get(), POLLIN, 0};
    const auto deadline = deadlineAfter(timeout);
    while (::poll(&fd, 1, millisecondsUntil(deadline)) < 0) {
      if (errno != EINTR) fail("poll");
    }
    if (!reap(WNOHANG)) return std::nullopt;
  }
  return exitResult();
}

bool Sandbox::running() {
  return pid_ > 0 && !waitStatus_ && !reap(WNOHANG);
}

HelperExit Sandbox::stop() {
  if (pid_ <= 0) return {};
  if (!waitStatus_) {
    // Only bwrap is ours; --die-with-parent and the private pid namespace
    // take everything inside down with it.
    ::kill(pid_, SIGKILL);
    reap(0);
  }
  return exitResult();
}

std::string Sandbox::traceLog() const {
  return testing::readFile(root_ / "trace.log");
}

HelperExit Sandbox::runAnother(const std::vector<std::string>& args) const {
  // A helper that wrongly goes on serving is ended by the time limit; bwrap
  // takes everything inside down with it.
  std::vector<std::string> words = {"-s",         "KILL",       "20",    kSandboxRun,
                                    root_.path(), helperPath(), kStandin};
  words.insert(words.end(), args.begin(), args.end());
  const testing::ChildResult result = testing::runChild("/usr/bin/timeout", words);
  return {.status = result.exitStatus, .out = result.output, .err = {}};
}

pid_t Sandbox::helperPid() const {
  if (pid_ <= 0 || waitStatus_) return -1;
  return descendantNamed(pid_, std::string_view("corvane-proxyhelper").substr(0, 15));
}

bool Sandbox::signalHelper(int signal) {
  const pid_t pid = helperPid();
  return pid > 0 && ::kill(pid, signal) == 0;
}

bool Sandbox::reap(int options) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, options);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  waitStatus_ = status;
  pidFd_.reset();
  return true;
}

HelperExit Sandbox::exitResult() const {
  HelperExit exit;
  if (waitStatus_) {
    if (WIFEXITED(*waitStatus_)) exit.status = WEXITSTATUS(*waitStatus_);
    if (WIFSIGNALED(*waitStatus_)) exit.status = 128 + WTERMSIG(*waitStatus_);
  }
  exit.out = testing::readFile(root_ / "helper.stdout");
  exit.err = testing::readFile(root_ / "helper.stderr");
  return exit;
}

}  // namespace corvane::e2e
