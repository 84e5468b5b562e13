// Linux: pidfd_open(2) (5.3 on) gives a descriptor that poll(2) reports
// readable when the process has ended, a zombie included. glibc before 2.36
// has no wrapper, so the system call is made directly.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/error.h"
#include "platform/child_exit.h"

namespace corvane::platform {

UniqueFd childExitFd(pid_t pid) {
  // A pidfd is always close-on-exec.
  UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd.valid()) throw posixError("pidfd_open", "process " + std::to_string(pid), errno);
  return fd;
}

}  // namespace corvane::platform
