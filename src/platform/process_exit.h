#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/fd.h"

// A descriptor that becomes readable when one of a set of processes ends,
// for the daemon's poll loop: the watch looks again at once when the process
// that held the local endpoint is gone, rather than at its next look. Linux:
// a pidfd per process (pidfd_open(2), readable once it ends), gathered in an
// epoll set; macOS: a kqueue with an EVFILT_PROC NOTE_EXIT event per process
// (kqueue(2)). A kqueue or an epoll set is itself readable to poll while an
// event waits.
namespace corvane::platform {

class ProcessExitWatch {
 public:
  ProcessExitWatch() = default;
  ProcessExitWatch(const ProcessExitWatch&) = delete;
  ProcessExitWatch& operator=(const ProcessExitWatch&) = delete;

  // Watches `pids` from now on, in place of those watched before; none: no
  // descriptor. A process that cannot be watched (gone already, or another
  // system's limit) is left out: the watch's next look covers it.
  void watch(const std::vector<pid_t>& pids);

  // Close-on-exec; -1 while nothing is watched.
  int fd() const { return set_.get(); }

  // True when one of the processes has ended (since watch()); fd() may stay
  // readable until watch() is called again.
  bool ended();

 private:
  UniqueFd set_;  // the epoll set or the kqueue
  // Linux: one pidfd per process.
  [[maybe_unused]] std::vector<UniqueFd> pidfds_;
  // macOS: an exit event was taken from the kqueue.
  [[maybe_unused]] bool ended_ = false;
};

}  // namespace corvane::platform
