#pragma once

#include <span>

namespace corvane::platform {

// The polite stop that launchd sends (SIGTERM). Its handler only records the
// request and wakes a pipe; it does not restart interrupted calls, so a
// blocking wait returns (EINTR) and its caller can look at stopRequested().
// Calls that must finish their work retry EINTR.

// Installs the handler; false (errno set) on failure.
bool catchStopSignal();

// Linux: the stop signal also shuts `fd` (a listening socket) down for
// reading, so that an accept blocked on it returns. Elsewhere nothing.
void stopShutsDown(int fd);

// True once the stop signal has arrived.
bool stopRequested();

// Waits until one of `fds` is readable (a negative one is left out),
// `timeoutMs` milliseconds pass (-1: no limit) or a stop is requested.
// Returns bit i set when fds[i] is readable (at most 31 of them); 0 after a
// time-out, a stop or an interruption; -1 when the wait fails (errno set).
int waitReadable(std::span<const int> fds, int timeoutMs);

// Waits until `fd` is readable or a stop is requested. True if `fd` is
// readable; false after a stop or an interruption (look at stopRequested).
bool waitReadableUnlessStopped(int fd);

}  // namespace corvane::platform
