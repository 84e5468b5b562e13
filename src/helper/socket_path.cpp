#include "helper/socket_path.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket.h"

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

SocketProbe probeSocket(const std::string& path) {
  sockaddr_un address;
  socklen_t length;
  if (!platform::unixAddress(path, address, length)) return SocketProbe::unknown;
  const UniqueFd fd = platform::streamSocket();
  // Non-blocking: a live helper busy with a long request must not hold up
  // this start; its full queue (EAGAIN on Linux) still shows it alive.
  if (!fd.valid() || ::fcntl(fd.get(), F_SETFL, O_NONBLOCK) != 0) return SocketProbe::unknown;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    return SocketProbe::answers;
  }
  switch (errno) {
    case EINPROGRESS:
    case EAGAIN:
      return SocketProbe::answers;
    case ECONNREFUSED:
      return SocketProbe::refused;
    case ENOENT:
      return SocketProbe::gone;
    default:
      return SocketProbe::unknown;
  }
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
