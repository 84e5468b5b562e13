#include "platform/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/descriptors.h"

namespace corvane::platform {

// macOS has no SOCK_CLOEXEC, SOCK_NONBLOCK or accept4: every platform marks
// the descriptor at once instead, so Linux runs the very code macOS runs.
// The helper and the client are single-threaded: no fork slips in between.
// The exception is acceptConnection, which runs once per request.

bool unixAddress(std::string_view path, sockaddr_un& address, socklen_t& length) {
  if (path.size() > kMaxSocketPathBytes || path.size() >= sizeof(address.sun_path) ||
      path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::memset(&address, 0, sizeof address);
#if defined(__APPLE__)
  address.sun_len = sizeof address;
#endif
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  length = sizeof address;
  return true;
}

UniqueFd streamSocket() {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (fd.valid() && !markCloseOnExec(fd.get())) fd.reset();
  return fd;
}

UniqueFd nonBlockingTcpSocket() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (fd.valid() && (!markCloseOnExec(fd.get()) || ::fcntl(fd.get(), F_SETFL, O_NONBLOCK) != 0)) {
    fd.reset();
  }
  return fd;
}

UniqueFd acceptConnection(int listener) {
#if defined(__linux__)
  // accept4(2): close-on-exec at once, and Linux never hands the listener's
  // O_NONBLOCK on to the accepted socket; two fcntl calls fewer per request.
  return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
#else
  // accept(2) on macOS: the new socket has the listener's properties,
  // O_NONBLOCK among them, and close-on-exec has to be set afterwards.
  UniqueFd fd(::accept(listener, nullptr, nullptr));
  if (fd.valid() && (!markCloseOnExec(fd.get()) || !setNonBlocking(fd.get(), false))) fd.reset();
  return fd;
#endif
}

bool setReceiveTimeout(int fd, long seconds) {
  timeval timeout{};
  timeout.tv_sec = seconds;
  timeout.tv_usec = 0;
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

bool setSendTimeout(int fd, long seconds) {
  timeval timeout{};
  timeout.tv_sec = seconds;
  timeout.tv_usec = 0;
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

bool suppressSigpipe(int fd) {
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0;
#else
  (void)fd;  // sendNoSignal passes MSG_NOSIGNAL instead
  return true;
#endif
}

ssize_t sendNoSignal(int fd, const void* data, std::size_t size) {
#if defined(MSG_NOSIGNAL)
  return ::send(fd, data, size, MSG_NOSIGNAL);
#else
  return ::send(fd, data, size, 0);  // SO_NOSIGPIPE is set on the socket
#endif
}

std::optional<uid_t> peerUid(int fd) {
#if defined(__linux__)
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
#else
  uid_t uid;
  gid_t gid;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::nullopt;
  return uid;
#endif
}

SocketProbe probeSocket(std::string_view path) {
  sockaddr_un address;
  socklen_t length;
  if (!unixAddress(path, address, length)) {
    errno = ENAMETOOLONG;
    return SocketProbe::unknown;
  }
  const UniqueFd fd = streamSocket();
  if (!fd.valid() || !setNonBlocking(fd.get(), true)) return SocketProbe::unknown;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    return SocketProbe::answers;
  }
  switch (errno) {
    case EAGAIN:  // Linux: the queue is full, so someone listens
    case EINPROGRESS:
      return SocketProbe::answers;
    case ECONNREFUSED:
      return SocketProbe::refused;
    case ENOENT:
      return SocketProbe::gone;
    default:
      return SocketProbe::unknown;
  }
}

bool deferAccepting(int fd, int seconds) {
#if defined(TCP_DEFER_ACCEPT)
  return ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) == 0;
#else
  (void)fd;
  (void)seconds;
  errno = ENOTSUP;
  return false;
#endif
}

}  // namespace corvane::platform
