// The same on every platform: waitid(2) is POSIX.
#include "platform/child_exit.h"

#include <sys/wait.h>

#include <cerrno>

namespace corvane::platform {

bool childEnded(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return info.si_pid == pid;
}

}  // namespace corvane::platform
