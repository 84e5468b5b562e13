// macOS: kqueue(2) with an EVFILT_PROC filter and NOTE_EXIT per process. The
// filter attaches to the process itself, so a process ID used again later
// does not reach it; registering one that has ended already, a zombie
// included, fails with ESRCH (xnu's bsd/kern/kern_event.c, filt_procattach).
// A kqueue is not inherited by a child (kqueue(2)); it is marked close-on-exec
// all the same. poll(2) finds a kqueue readable while an event waits in it.
#include <sys/event.h>
#include <sys/time.h>
#include <sys/types.h>

#include "platform/descriptors.h"
#include "platform/process_exit.h"

namespace corvane::platform {

void ProcessExitWatch::watch(const std::vector<pid_t>& pids) {
  set_.reset();
  ended_ = false;
  if (pids.empty()) return;
  set_.reset(::kqueue());
  if (!set_.valid() || !markCloseOnExec(set_.get())) {
    set_.reset();
    return;
  }
  std::size_t watched = 0;
  for (const pid_t pid : pids) {
    struct kevent change;
    EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
           nullptr);
    const timespec now{0, 0};
    if (::kevent(set_.get(), &change, 1, nullptr, 0, &now) == 0) ++watched;
  }
  if (watched == 0) set_.reset();
}

bool ProcessExitWatch::ended() {
  if (ended_ || !set_.valid()) return ended_;
  // Taking the event (EV_ONESHOT) leaves the kqueue unreadable: remembered.
  struct kevent event;
  const timespec now{0, 0};
  ended_ = ::kevent(set_.get(), nullptr, 0, &event, 1, &now) > 0;
  return ended_;
}

}  // namespace corvane::platform
