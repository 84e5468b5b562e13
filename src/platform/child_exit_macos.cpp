// macOS: a kqueue(2) with an EVFILT_PROC filter for NOTE_EXIT reports the
// child's end. From Apple's kqueue(2) manual and xnu's bsd/kern/kern_event.c:
// - a kqueue descriptor is itself pollable (kqueueops' fo_select, and the
//   EVFILT_READ filter of a kqueue, kqread_filtops): poll(2) finds it
//   readable once an event is pending on it;
// - a change that fails, with no room given for events, makes kevent return
//   -1 with the error; filt_procattach fails with ESRCH when proc_find finds
//   no such process, as for one that has already exited;
// - EVFILT_USER with NOTE_TRIGGER makes an event pending at once (xnu's
//   tests/kqueue_add_and_trigger.c), which stands for an end that came first.
// A child that ends after the registration triggers NOTE_EXIT; one that
// ended before it is told apart with waitid(2) and WNOWAIT, which leaves the
// child to be waited for.
#include <sys/event.h>

#include <cerrno>
#include <string>

#include "common/error.h"
#include "platform/child_exit.h"
#include "platform/descriptors.h"

namespace corvane::platform {
namespace {

void change(int queue, const struct kevent& event, pid_t pid) {
  while (::kevent(queue, &event, 1, nullptr, 0, nullptr) != 0) {
    if (errno != EINTR) throw posixError("kevent", "process " + std::to_string(pid), errno);
  }
}

}  // namespace

UniqueFd childExitFd(pid_t pid) {
  UniqueFd queue(::kqueue());
  if (!queue.valid()) throw posixError("kqueue", {}, errno);
  if (!markCloseOnExec(queue.get())) throw posixError("fcntl FD_CLOEXEC", "kqueue", errno);
  struct kevent exit {};
  EV_SET(&exit, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
         nullptr);
  bool ended = false;
  try {
    change(queue.get(), exit, pid);
  } catch (const std::system_error& error) {
    if (error.code().value() != ESRCH) throw;
    ended = true;  // gone before it could be watched
  }
  if (!ended) ended = childEnded(pid);
  if (ended) {
    struct kevent now {};
    EV_SET(&now, 1, EVFILT_USER, EV_ADD | EV_ONESHOT, NOTE_TRIGGER, 0, nullptr);
    change(queue.get(), now, pid);
  }
  return queue;
}

}  // namespace corvane::platform
