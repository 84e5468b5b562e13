#pragma once

#include "platform/fd.h"

// The daemon's wait for its next connection, with a time limit (the watch's
// next look) and, where the system has one, a second descriptor to wait on
// (the network-change notice), and the stop signal. Linux waits in a
// blocking accept4 whose listener has a receive time-out, so that a request
// costs no poll; elsewhere (macOS) a poll on the listener, the other
// descriptor and the stop signal's pipe comes first, then a non-blocking
// accept.
namespace corvane::platform {

class ConnectionWaiter {
 public:
  // Prepares `listener` (which stays the caller's) and has the stop signal
  // end a wait on it. False, errno set, when that fails.
  bool prepare(int listener);

  struct Next {
    UniqueFd connection;      // valid when one was accepted
    bool otherReady = false;  // `other` is readable
    int error = 0;            // why there is neither: EAGAIN after the time-out,
                              // EINTR after a signal, or accept's own errno
  };
  // Waits at most `timeoutMs` milliseconds (-1: no limit) for a connection,
  // for `other` (-1: none) to become readable, or for the stop signal.
  Next next(int other, int timeoutMs);

 private:
  int listener_ = -1;
  // The listener's receive time-out as last set; only the Linux wait sets one.
  [[maybe_unused]] int timeoutSet_ = -2;
};

}  // namespace corvane::platform
