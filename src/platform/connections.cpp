#include "platform/connections.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "platform/descriptors.h"
#include "platform/socket.h"
#include "platform/stop.h"

namespace corvane::platform {
namespace {

// The portable way: poll the listener, the other descriptor and the stop
// signal's pipe, then take the connection without blocking.
ConnectionWaiter::Next pollThenAccept(int listener, std::span<const int> others, int timeoutMs) {
  ConnectionWaiter::Next next;
  constexpr std::size_t kMostOthers = 8;
  int fds[kMostOthers + 1] = {listener};
  const std::size_t count = std::min(others.size(), kMostOthers);
  std::copy_n(others.begin(), count, fds + 1);
  const int ready = waitReadable({fds, count + 1}, timeoutMs);
  if (ready < 0) {
    next.error = errno;
    return next;
  }
  next.otherReady = static_cast<unsigned>(ready) >> 1;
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

ConnectionWaiter::Next ConnectionWaiter::next(std::span<const int> others, int timeoutMs) {
  if (std::any_of(others.begin(), others.end(), [](int fd) { return fd >= 0; }))
    return pollThenAccept(listener_, others, timeoutMs);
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

ConnectionWaiter::Next ConnectionWaiter::next(std::span<const int> others, int timeoutMs) {
  return pollThenAccept(listener_, others, timeoutMs);
}

#endif

}  // namespace corvane::platform
