#include "platform/spawn.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "common/error.h"
#include "platform/child_exit.h"
#include "platform/fd.h"
#include "platform/pipe.h"

extern char** environ;

namespace corvane::platform {
namespace {

// Spawn flags beyond the portable ones: on macOS every descriptor the file
// actions do not name is closed in the child (POSIX_SPAWN_CLOEXEC_DEFAULT),
// belt and braces over close-on-exec. Zero elsewhere.
short spawnClosingFlags() {
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
  return POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
  return 0;
#endif
}

// Keeps every descriptor above standard error out of the child about to be
// spawned, even one this process inherited without close-on-exec. Called
// after the child's dup2s are added. Where glibc has it (2.34 on), every such
// descriptor of this process is marked close-on-exec at once, or, where the
// kernel refuses that, a closefrom is added to the file actions; on macOS
// standard input is named so that POSIX_SPAWN_CLOEXEC_DEFAULT keeps it.
// Returns 0 or an error number.
int keepOnlyStandardDescriptors(posix_spawn_file_actions_t* actions) {
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
  return ::posix_spawn_file_actions_addinherit_np(actions, STDIN_FILENO);
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Every descriptor this process opens is meant to be close-on-exec, so
  // marking them all here changes nothing it relies on, and costs one call;
  // closing them in the child instead cost every tool run about 20
  // microseconds more of this process's own time (against a bare spawn).
  // Kernels before 5.11 refuse the flag: the child closes them then.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return 0;
  return ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
#else
  (void)actions;
  return 0;
#endif
}

// Owns the file actions object for the length of one spawn.
class SpawnActions {
 public:
  SpawnActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_))
      throw posixError("posix_spawn_file_actions_init", {}, error);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Owns the spawn attributes. The child starts in a process group of its own
// (so that it can be killed with whatever it starts), with the stop signal at
// its default action and nothing blocked, whatever this process does with
// them; where the platform can, every descriptor the file actions do not name
// is closed too.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (const int error = ::posix_spawnattr_init(&attributes_))
      throw posixError("posix_spawnattr_init", {}, error);
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                        spawnClosingFlags();
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&mask);
    int error = ::posix_spawnattr_setpgroup(&attributes_, 0);  // 0: its own process ID
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes_, &mask);
    if (error == 0) error = ::posix_spawnattr_setflags(&attributes_, flags);
    if (error != 0) {
      ::posix_spawnattr_destroy(&attributes_);
      throw posixError("posix_spawnattr_set", {}, error);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// A started child that is always waited for, so none is left a zombie even
// when reading its output throws; one that is given up on is killed with its
// process group first, so that the wait cannot hang.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      killGroup();
      wait();
    }
  }

  pid_t pid() const { return pid_; }

  // Kills every process of the child's group. Until the child is waited
  // for, its process ID, and so its group's, cannot be taken by another.
  void killGroup() { ::kill(-pid_, SIGKILL); }

  // The raw wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

// Milliseconds from now until `deadline`, rounded up so that a poll never
// ends just before it; 0 once it has passed.
int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

// Waits until `fd` is readable or `deadline` has passed; false then.
bool readableBy(int fd, std::chrono::steady_clock::time_point deadline, const char* what,
                const std::string& path) {
  for (;;) {
    const int wait = millisecondsLeft(deadline);
    if (wait == 0) return false;
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, wait);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) throw posixError(what, path, errno);
  }
}

// Reads the child's output to its end and sees the child end, both within
// `deadline`. Its end is watched only once the output has ended: mostly it
// has ended by then, and the run makes no descriptor for it.
// False when the deadline came first.
bool readUntilEnded(int output, pid_t child, std::chrono::steady_clock::time_point deadline,
                    std::string& out, const std::string& path) {
  char chunk[64 * 1024];
  for (;;) {
    if (!readableBy(output, deadline, "poll the output of", path)) return false;
    // Readable or hung up: this read does not block, and 0 is the end.
    const ssize_t n = ::read(output, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw posixError("read the output of", path, errno);
    }
  }
  if (childEnded(child)) return true;
  const UniqueFd exited = childExitFd(child);
  return readableBy(exited.get(), deadline, "poll the end of", path);
}

}  // namespace

ChildRun runChild(const std::string& path, const std::vector<std::string>& args,
                  std::chrono::milliseconds limit) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  UniqueFd readEnd, writeEnd;
  if (!closeOnExecPipe(readEnd, writeEnd)) throw posixError("pipe", {}, errno);
  SpawnActions actions;
  // dup2 clears close-on-exec on the copies, so only 1 and 2 reach the child.
  for (const int target : {STDOUT_FILENO, STDERR_FILENO}) {
    if (const int error = ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), target))
      throw posixError("posix_spawn_file_actions_adddup2", {}, error);
  }
  // Descriptors this process inherited without close-on-exec stay out too.
  if (const int error = keepOnlyStandardDescriptors(actions.get()))
    throw posixError("posix_spawn_file_actions", {}, error);
  SpawnAttributes attributes;

  pid_t pid = -1;
  int error;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {  // an interrupted spawn started nothing
    error =
        ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  } while (error == EINTR);
  if (error != 0) throw posixError("posix_spawn", path, error);
  Child child(pid);
  writeEnd.reset();  // end of file comes only when every writer is gone
  ChildRun run;
  run.timedOut = !readUntilEnded(readEnd.get(), child.pid(), deadline, run.output, path);
  // Whatever it started goes with it, and so does their hold on the pipe.
  if (run.timedOut) child.killGroup();
  readEnd.reset();
  run.status = child.wait();
  return run;
}

bool exitedWithZero(int status) {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string describeEnd(int status) {
  if (status < 0) return "could not be waited for";
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

}  // namespace corvane::platform
