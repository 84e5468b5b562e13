#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace corvane::platform {
namespace {

UniqueFd openDirectory(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

UniqueFd lockDirectory(const std::string& path) {
  UniqueFd dir = openDirectory(path);
  if (!dir.valid()) return dir;
  if (tryLock(dir.get(), LOCK_EX) != 0) {
    const int error = errno;
    dir.reset();
    errno = error;
  }
  return dir;
}

std::optional<bool> directoryLocked(const std::string& path) {
  const UniqueFd dir = openDirectory(path);
  if (!dir.valid()) return std::nullopt;
  if (tryLock(dir.get(), LOCK_SH) == 0) return false;  // let go when `dir` closes
  if (errno == EWOULDBLOCK) return true;
  return std::nullopt;
}

}  // namespace corvane::platform
