#include "platform/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/descriptors.h"

namespace corvane::platform {

bool closeOnExecPipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
#else
  if (::pipe(fds) != 0) return false;  // macOS has no pipe2
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return markCloseOnExec(fds[0]) && markCloseOnExec(fds[1]);
#endif
}

}  // namespace corvane::platform
