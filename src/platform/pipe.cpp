#include "platform/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/descriptors.h"

namespace corvane::platform {

bool closeOnExecPipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  // macOS has no pipe2: every platform marks the ends instead, so Linux runs
  // the code macOS runs (single-threaded callers: no fork slips in between).
  if (::pipe(fds) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return markCloseOnExec(fds[0]) && markCloseOnExec(fds[1]);
}

}  // namespace corvane::platform
