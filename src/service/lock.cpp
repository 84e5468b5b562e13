#include "service/lock.h"

#include <cerrno>

#include "common/error.h"
#include "common/failure.h"
#include "platform/dir_lock.h"

namespace corvane {

UniqueFd lockDataDir(const CorvaneProxyService& service) {
  UniqueFd lock = platform::lockDirectory(service.dataDir());
  if (lock.valid()) return lock;
  const int error = errno;
  const std::string file = platform::lockFilePath(service.dataDir());
  if (error == EWOULDBLOCK)
    throw HelperFailure::invalid("a daemon already serves " + service.socketPath() +
                                 ", or an administrator's --restore runs (the lock on " + file +
                                 " is held)");
  throw posixError("lock", file, error);
}

}  // namespace corvane
