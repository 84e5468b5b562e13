#pragma once

#include <sys/types.h>

#include "platform/fd.h"

namespace corvane::platform {

// A close-on-exec descriptor that poll finds readable once the child `pid`
// of this process has ended (at once when it has ended already), so that a
// wait for its end can have a deadline and share one poll with its output.
// The child must not have been waited for: until then its process ID cannot
// be reused. Linux: a pidfd; macOS: a kqueue watching for its exit. Throws
// std::system_error when the system refuses one.
UniqueFd childExitFd(pid_t pid);

// Whether the child `pid` of this process has ended; it stays to be waited
// for (waitid with WNOWAIT). False when it cannot tell: the wait that
// follows says why.
bool childEnded(pid_t pid);

}  // namespace corvane::platform
