#include "support/child.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fd.h"

extern char** environ;  // not declared by every system's headers (macOS)

namespace corvane::testing {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Waits for the child even when reading its output fails half-way.
class Reaper {
 public:
  explicit Reaper(pid_t pid) : pid_(pid) {}
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper() {
    if (pid_ > 0) wait();
  }
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) fail("waitpid");
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

// Both ends close-on-exec, so no other child inherits them.
void closeOnExecPipe(int ends[2]) {
  if (::pipe(ends) != 0) fail("pipe");  // no pipe2 on macOS
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) fail("fcntl");
  }
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options) {
  std::vector<std::string> argvTexts{program};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argvTexts);
  std::vector<std::string> envTexts = options.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp = pointers(envTexts);
  char* const* const environment = options.environment ? envp.data() : environ;

  int ends[2];
  closeOnExecPipe(ends);
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  UniqueFd errorFile(options.stderrPath ? ::open(options.stderrPath->c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                                        : -1);
  if (options.stderrPath && errorFile.get() < 0) fail("open stderr file");
  const int errorTarget = options.stderrPath ? errorFile.get() : writeEnd.get();

  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::dup2(writeEnd.get(), STDOUT_FILENO) < 0 || ::dup2(errorTarget, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), environment);
    ::_exit(127);
  }
  Reaper reaper(pid);
  writeEnd.reset();
  errorFile.reset();

  ChildResult result;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("read");
    }
    if (n == 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  const int status = reaper.wait();
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::vector<int> inheritableDescriptors() {
  // Linux lists every descriptor in /proc/self/fd; macOS, which has no
  // /proc, in /dev/fd (on Linux a link to the former).
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) dir = ::opendir("/dev/fd");
  if (dir == nullptr) fail("opendir");
  const int own = ::dirfd(dir);
  std::vector<int> fds;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && fd != own && flags >= 0 && (flags & FD_CLOEXEC) == 0) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

}  // namespace corvane::testing
