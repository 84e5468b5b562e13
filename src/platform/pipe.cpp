#include "platform/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/descriptors.h"

namespace corvane::platform {

bool closeOnExecPipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
#if defined(__linux__)
  // One call where there is one: every tool run makes a pipe.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
#else
  // macOS has no pipe2 (pipe(2)): the ends are marked after (single-threaded
  // callers: no fork slips in between).
  if (::pipe(fds) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return markCloseOnExec(fds[0]) && markCloseOnExec(fds[1]);
#endif
}

}  // namespace corvane::platform
