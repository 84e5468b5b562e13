#pragma once

#include <span>

#include "platform/fd.h"

// The daemon's wait for its next connection, with a time limit (the watch's
// next look), other descriptors to wait on (the network-change notice, where
// the system has one; the end of the endpoint holder's process), and the
// stop signal. Linux waits in a
// blocking accept4 whose listener has a receive time-out, so that a request
// costs no poll; elsewhere (macOS) a poll on the listener, the other
// descriptor and the stop signal's pipe comes first, then a non-blocking
// accept; so does Linux while there is another descriptor to wait on.
namespace corvane::platform {

class ConnectionWaiter {
 public:
  // Prepares `listener` (which stays the caller's) and has the stop signal
  // end a wait on it. False, errno set, when that fails.
  bool prepare(int listener);

  struct Next {
    UniqueFd connection;      // valid when one was accepted
    unsigned otherReady = 0;  // bit i set: others[i] is readable
    int error = 0;            // why there is neither: EAGAIN after the time-out,
                              // EINTR after a signal, or accept's own errno
  };
  // Waits at most `timeoutMs` milliseconds (-1: no limit) for a connection,
  // for one of `others` (-1: none; at most 8) to become readable, or for the
  // stop signal.
  Next next(std::span<const int> others, int timeoutMs);

 private:
  int listener_ = -1;
  // The listener's receive time-out as last set; only the Linux wait sets one.
  [[maybe_unused]] int timeoutSet_ = -2;
};

}  // namespace corvane::platform
