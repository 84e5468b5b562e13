#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace corvane::platform {
namespace {

// Opened without following a link and without waiting (a FIFO put in its
// place must not block the daemon), then taken only when it is a regular
// file of root's with no other name: anything else was not made here.
UniqueFd openLockFile(const std::string& dir, bool create) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
  UniqueFd fd(::open(lockFilePath(dir).c_str(), flags, 0600));
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    const int error = errno;
    fd.reset();
    errno = error;
    return fd;
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != 0 || info.st_nlink != 1) {
    fd.reset();
    errno = EPERM;
    return fd;
  }
  // Root's own file with a wider mode (made under another umask, or changed
  // since): narrowed, as the directory is.
  if ((info.st_mode & 07777) != 0600 && create && ::fchmod(fd.get(), 0600) != 0) {
    const int error = errno;
    fd.reset();
    errno = error;
  }
  return fd;
}

// flock(2) on Linux and macOS alike; EINTR cannot come from a LOCK_NB call
// on either, but is retried for safety.
int tryLock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string lockFilePath(const std::string& dir) {
  return dir + "/" + kLockFileName;
}

UniqueFd lockDirectory(const std::string& dir) {
  UniqueFd file = openLockFile(dir, true);
  if (!file.valid()) return file;
  if (tryLock(file.get(), LOCK_EX) != 0) {
    const int error = errno;
    file.reset();
    errno = error;
  }
  return file;
}

std::optional<bool> directoryLocked(const std::string& dir) {
  const UniqueFd file = openLockFile(dir, false);
  if (!file.valid()) {
    if (errno == ENOENT) return false;
    return std::nullopt;
  }
  if (tryLock(file.get(), LOCK_SH) == 0) return false;  // let go when `file` closes
  if (errno == EWOULDBLOCK) return true;
  return std::nullopt;
}

}  // namespace corvane::platform
