// Linux: pidfd_open(2) (Linux 5.3), called through syscall(2) so that no
// particular C library is needed; a pidfd is readable once its process has
// ended, a zombie included. The pidfds go into one epoll(7) set, whose own
// descriptor poll finds readable while one of them is.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process_exit.h"

namespace corvane::platform {
namespace {

bool readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 1;
}

}  // namespace

void ProcessExitWatch::watch(const std::vector<pid_t>& pids) {
  pidfds_.clear();
  set_.reset();
  if (pids.empty()) return;
  set_.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!set_.valid()) return;
  for (const pid_t pid : pids) {
    // pidfds are close-on-exec from the start.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // One that has ended already (a zombie that its parent does not reap)
    // would wake the daemon at once and again after every look.
    if (!pidfd.valid() || readable(pidfd.get())) continue;
    epoll_event event{};
    event.events = EPOLLIN;
    if (::epoll_ctl(set_.get(), EPOLL_CTL_ADD, pidfd.get(), &event) != 0) continue;
    pidfds_.push_back(std::move(pidfd));
  }
  if (pidfds_.empty()) set_.reset();
}

bool ProcessExitWatch::ended() {
  return set_.valid() && readable(set_.get());
}

}  // namespace corvane::platform
