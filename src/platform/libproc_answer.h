#pragma once

// What one call of libproc's proc_pidinfo or proc_pidfdinfo answered, told
// apart without libproc (the rule is the same on every system, and tests
// hold it on Linux). libproc's wrappers (xnu, libsyscall/wrappers/libproc/
// libproc.c) return 0 both when the system call failed, with errno set, and
// when the answer is empty, such as PROC_PIDLISTFDS of a process without a
// descriptor, with errno left as it was: the caller sets errno to 0 before
// the call, and reads it right after.
namespace corvane::platform {

enum class LibprocAnswer {
  filled,  // that many bytes
  empty,   // nothing to tell: no descriptors
  gone,    // ESRCH: the process has exited
  hidden,  // any other failure (EPERM: not ours to look into)
};

// `returned`: the call's result; `error`: errno right after it, set to 0
// right before it.
LibprocAnswer libprocAnswer(int returned, int error);

}  // namespace corvane::platform
