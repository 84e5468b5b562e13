#include "service/socket_path.h"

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

std::optional<FileIdentity> boundSocketIdentity(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino};
}

bool removeBoundSocket(const std::string& path, const FileIdentity& bound) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
      FileIdentity{info.st_dev, info.st_ino} != bound) {
    return false;
  }
  // Only root can write the socket directory, so nothing can be swapped in
  // between the look and the removal.
  return ::unlink(path.c_str()) == 0;
}

}  // namespace corvane
