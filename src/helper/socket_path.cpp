#include "helper/socket_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

SocketPathItem examineSocketPath(const std::string& path, std::uint32_t owner) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? SocketPathItem::absent : SocketPathItem::foreign;
  }
  if (info.st_uid != 0 && info.st_uid != owner) return SocketPathItem::foreign;
  if (!S_ISSOCK(info.st_mode)) return SocketPathItem::foreign;
  return SocketPathItem::stale;
}

bool boundSocketIsInPlace(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace corvane
