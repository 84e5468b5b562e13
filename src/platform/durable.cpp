#include "platform/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.h"

namespace corvane::platform {

bool syncToStorage(int fd) {
#if defined(F_FULLFSYNC)
  for (;;) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
    if (errno != EINTR) break;  // not supported here: fsync is the best there is
  }
#endif
  for (;;) {
    if (::fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool syncDirectory(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && syncToStorage(fd.get());
}

}  // namespace corvane::platform
