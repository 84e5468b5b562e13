#include "platform/stop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/descriptors.h"
#include "platform/pipe.h"

namespace corvane::platform {
namespace {

volatile sig_atomic_t stopped = 0;
// Write end of the wake-up pipe; the read end sits in every wait, so a signal
// that lands between the flag check and the wait still ends the wait.
int wakeWrite = -1;
int wakeRead = -1;
volatile sig_atomic_t shutDownOnStop = -1;

void onStop(int) {
  const int saved = errno;
  stopped = 1;
#if defined(__linux__)
  // shutdown(2) is async-signal-safe; on a Unix-domain listener it makes a
  // blocked accept, and every later one, fail with EINVAL.
  if (shutDownOnStop >= 0) ::shutdown(shutDownOnStop, SHUT_RD);
#endif
  const char byte = 0;
  const ssize_t ignored = ::write(wakeWrite, &byte, 1);  // full pipe: already awake
  (void)ignored;
  errno = saved;
}

}  // namespace

bool catchStopSignal() {
  if (wakeWrite < 0) {
    UniqueFd readEnd, writeEnd;
    if (!closeOnExecPipe(readEnd, writeEnd) || !setNonBlocking(readEnd.get(), true) ||
        !setNonBlocking(writeEnd.get(), true)) {
      return false;
    }
    // Kept for the life of the process, like the handler that uses them.
    wakeRead = readEnd.release();
    wakeWrite = writeEnd.release();
  }
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked wait must see the signal
  return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void stopShutsDown(int fd) {
  shutDownOnStop = fd;
}

bool stopRequested() {
  return stopped != 0;
}

int waitReadable(std::span<const int> fds, int timeoutMs) {
  if (stopped) return 0;
  constexpr std::size_t kMost = 31;
  pollfd polled[kMost + 1];
  nfds_t count = 0;
  const std::size_t given = std::min(fds.size(), kMost);
  for (std::size_t i = 0; i < given; ++i)
    polled[count++] = {fds[i], POLLIN, 0};  // poll skips fd < 0
  if (wakeRead >= 0) polled[count++] = {wakeRead, POLLIN, 0};
  const int ready = ::poll(polled, count, timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0 || stopped) return 0;
  int readable = 0;
  for (std::size_t i = 0; i < given; ++i) {
    if (fds[i] >= 0 && (polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) readable |= 1 << i;
  }
  return readable;
}

bool waitReadableUnlessStopped(int fd) {
  if (stopped) return false;
  pollfd fds[] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
  const nfds_t count = wakeRead >= 0 ? 2 : 1;
  if (::poll(fds, count, -1) <= 0) return false;
  if (stopped) return false;
  return (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

}  // namespace corvane::platform
