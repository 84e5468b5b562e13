#include "platform/connections.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <span>

#include "platform/descriptors.h"
#include "platform/socket.h"
#include "platform/stop.h"

namespace corvane::platform {
namespace {

// The portable way: poll the listener, the other descriptor and the stop
// signal's pipe, then take the connection without blocking.
ConnectionWaiter::Next pollThenAccept(int listener, int other, int timeoutMs) {
  ConnectionWaiter::Next next;
  const int fds[] = {listener, other};
  const int ready = waitReadable(fds, timeoutMs);
  if (ready < 0) {
    next.error = errno;
    return next;
  }
  next.otherReady = (ready & 2) != 0;
  if ((ready & 1) == 0) {
    next.error = stopRequested() ? EINTR : EAGAIN;
    return next;
  }
  next.connection = acceptConnection(listener);
  if (!next.connection.valid()) next.error = errno;
  return next;
}

}  // namespace

#if defined(__linux__)

// accept4(2) honours the listener's SO_RCVTIMEO (socket(7)): it fails with
// EAGAIN once the time-out passes. The stop signal's handler shuts the
// listener down for reading, which ends a blocked accept (and any later one)
// with EINVAL, so a signal that lands just before the call cannot leave it
// blocked.
bool ConnectionWaiter::prepare(int listener) {
  listener_ = listener;
  if (!setNonBlocking(listener, false)) return false;
  stopShutsDown(listener);
  return true;
}

ConnectionWaiter::Next ConnectionWaiter::next(int other, int timeoutMs) {
  if (other >= 0) return pollThenAccept(listener_, other, timeoutMs);
  Next next;
  if (stopRequested()) {
    next.error = EINTR;
    return next;
  }
  // Set only when it changes: under a stream of requests it stays the same
  // for a tenth of a second at least.
  const int wanted = timeoutMs < 0 ? -1 : (timeoutMs + 99) / 100 * 100;
  if (wanted != timeoutSet_) {
    timeval limit{};  // zero: no limit
    if (wanted > 0) {
      limit.tv_sec = wanted / 1000;
      limit.tv_usec = (wanted % 1000) * 1000;
    } else if (wanted == 0) {
      limit.tv_usec = 1;  // due now: a look, unless a connection waits
    }
    if (::setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
      next.error = errno;
      return next;
    }
    timeoutSet_ = wanted;
  }
  next.connection = acceptConnection(listener_);
  if (!next.connection.valid()) next.error = errno == EINVAL && stopRequested() ? EINTR : errno;
  return next;
}

#else

bool ConnectionWaiter::prepare(int listener) {
  listener_ = listener;
  return setNonBlocking(listener, true);
}

ConnectionWaiter::Next ConnectionWaiter::next(int other, int timeoutMs) {
  return pollThenAccept(listener_, other, timeoutMs);
}

#endif

}  // namespace corvane::platform
