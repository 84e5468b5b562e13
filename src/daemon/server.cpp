#include "daemon/server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/failure.h"
#include "common/protocol.h"
#include "daemon/dispatcher.h"
#include "daemon/request.h"
#include "daemon/watch_env.h"
#include "daemon/watching.h"
#include "platform/connections.h"
#include "platform/socket.h"
#include "platform/stop.h"
#include "service/allowed.h"
#include "service/lock.h"
#include "service/record.h"
#include "service/service.h"
#include "service/socket_path.h"
#include "snapshot/file.h"
#include "snapshot/port_file.h"
#include "snapshot/temporary.h"

namespace corvane {
namespace {

constexpr int kBacklog = 8;
constexpr long kReceiveTimeoutSeconds = 3;
constexpr std::size_t kReadBufferBytes = 64;

// Removes what an earlier run left at the socket path, but only a socket that
// belongs to root or the owner and on which no one listens: a live helper
// keeps its socket, and this start fails instead. Anything else is someone
// else's and stays. A symbolic link, even a dangling one, is refused:
// macOS's bind would follow it and create the socket wherever it points.
void clearStaleSocket(const std::string& path, std::uint32_t owner) {
  switch (examineSocketPath(path, owner)) {
    case SocketPathItem::absent:
      return;
    case SocketPathItem::stale:
      break;
    case SocketPathItem::foreign:
      throw HelperFailure::invalid("something else stands at " + path +
                                   " (not a socket of root or of uid " + std::to_string(owner) +
                                   ")");
  }
  switch (platform::probeSocket(path)) {
    case platform::SocketProbe::refused:
      ::unlink(path.c_str());  // if it stays, bind fails
      return;
    case platform::SocketProbe::gone:
      return;
    case platform::SocketProbe::answers:
      throw HelperFailure::invalid("a daemon answers on " + path);
    case platform::SocketProbe::unknown: {
      const int error = errno;
      throw HelperFailure::invalid("cannot tell whether a daemon answers on " + path + ": " +
                                   std::strerror(error));
    }
  }
}

// The listening socket and the file it was bound to, which is removed
// again if the set-up fails after bind, and when the helper stops.
struct BoundSocket {
  UniqueFd listener;
  FileIdentity file;
};

BoundSocket listenOn(const std::string& path, std::uint32_t owner) {
  UniqueFd listener = platform::streamSocket();
  if (!listener.valid()) throw posixError("socket", {}, errno);
  clearStaleSocket(path, owner);
  sockaddr_un address;
  socklen_t length;
  if (!platform::unixAddress(path, address, length))
    throw HelperFailure::invalid("the socket path " + path + " is too long for an address");
  // The umask makes the new file root's and 0700, so no one else can
  // connect before the mode and owner are set below; a client meanwhile gets
  // EACCES and tries again. It is put back at once: the tool runs inherit
  // it, and the system files they write keep their usual modes.
  const mode_t umask = ::umask(0077);
  const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length);
  const int bindError = errno;
  ::umask(umask);
  if (bound != 0) throw posixError("bind", path, bindError);
  // The mode and owner go to the path, so it must still hold our socket; the
  // owner change never follows a symbolic link.
  const auto file = boundSocketIdentity(path);
  if (!file)
    throw HelperFailure::invalid("what stands at " + path + " after bind is not our socket");
  const char* failed = ::chmod(path.c_str(), 0600) != 0          ? "chmod"
                       : ::lchown(path.c_str(), owner, 0) != 0   ? "lchown"
                       : ::listen(listener.get(), kBacklog) != 0 ? "listen"
                                                                 : nullptr;
  if (failed) {
    const int error = errno;
    removeBoundSocket(path, *file);
    throw posixError(failed, path, error);
  }
  return {std::move(listener), *file};
}

// A request in flight is finished even when the stop signal interrupts it.
ssize_t readRetrying(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The whole reply, unless the peer stops reading it for the send time-out
// (or goes): then the rest is dropped.
void sendRetrying(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = platform::sendNoSignal(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Serves one accepted connection: only the owner is answered, root and
// everyone else get silence. Returns the request word when one was answered.
std::optional<std::string> serveConnection(CorvaneProxyService& service, int connection) {
  // A connection that could wait for its request without a limit would hold
  // up every later one, and the watch: it is dropped instead. So is one that
  // does not read its reply: a "target" line with a long bypass list is more
  // than macOS's 8 KiB buffer of a local socket.
  if (!platform::setReceiveTimeout(connection, kReceiveTimeoutSeconds) ||
      !platform::setSendTimeout(connection, kReceiveTimeoutSeconds) ||
      !platform::suppressSigpipe(connection)) {
    return std::nullopt;
  }
  const auto peer = platform::peerUid(connection);
  if (!peer || *peer != service.owner()) return std::nullopt;

  // One read is the whole request; a longer one is refused, not cut.
  char buffer[kReadBufferBytes] = {};
  const ssize_t n = readRetrying(connection, buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxRequestBytes) return std::nullopt;
  auto request = decodeRequest(std::string_view(buffer, static_cast<std::size_t>(n)));
  if (!request) return std::nullopt;

  sendRetrying(connection, answer(service, *request) + "\n");
  return request;
}

// Why a wait ended without a connection, when that is no cause to wait
// again at once: out of descriptors or memory, or a wait that failed.
// Retried at once, these would spin the processor.
bool worthABreak(int error) {
  return error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR &&
         error != ECONNABORTED && error != EPROTO;
}

constexpr int kBackOffMilliseconds = 200;

// Whether the root-only file at `path` holds `text` exactly; false when it
// cannot be read.
bool holdsText(const std::string& path, const std::string& text) {
  try {
    return readSnapshotFile(path) == text;
  } catch (...) {
    return false;
  }
}

}  // namespace

void serve(CorvaneProxyService& service, const WatchSettings& watchSettings) {
  const std::uint32_t owner = service.owner();
  if (const std::string why = notAllowed(owner); !why.empty()) throw HelperFailure::invalid(why);
  if (!platform::catchStopSignal()) throw posixError("sigaction", "SIGTERM", errno);
  service.storage();
  // One daemon, or one administrator's restore, at a time: taken before the
  // socket path is touched, and held for the life of the process.
  const UniqueFd lock = lockDataDir(service);
  removeLeftovers(service.dataDir(), service.backup());
  removeLeftovers(service.dataDir(), service.portFile());
  // The services of a held snapshot point at the port in effect when it was
  // last switched; without its file the default is judged, which fails safe:
  // nobody there, and the settings are given back after the grace.
  try {
    const std::string options = optionsLine(service.defaults()) + "\n";
    const std::string path = service.dataDir() + "/" + kOptionsFile;
    // Written (and synced) only when it changed: most starts find it so.
    if (!holdsText(path, options)) replaceFile(service.dataDir(), path, options);
  } catch (...) {
    // Only the administrator's check reads it: no cause to refuse the start.
    record(service.dataDir(), {Outcome::failed, false,
                               "start: the daemon's options could not be kept for --check: " +
                                   describeCurrentException()});
  }
  // One left beside no snapshot (an enable stopped before its save) goes.
  if (!service.held()) {
    service.forgetPort();
  } else if (const auto why = service.loadPort()) {
    record(service.dataDir(), {Outcome::failed, false,
                               "start: the watch judges the default port, " +
                                   protocol::localEndpoint(service.port()) + ": " + *why});
  }
  const std::string socketPath = service.socketPath();
  const BoundSocket bound = listenOn(socketPath, owner);
  platform::ConnectionWaiter waiter;
  if (!waiter.prepare(bound.listener.get())) {
    const int error = errno;
    throw posixError("prepare the listener", socketPath, error);
  }

  SystemWatchEnv env(service.dataDir());
  Watching watching(service, env, watchSettings);
  watching.refresh();

  // Serves until the stop signal, which is looked at only between requests.
  // The wait ends on a connection, the stop signal, a network change, the end
  // of the process that held the endpoint, or when the watch has a look due:
  // with nothing held, an idle daemon makes no call at all.
  while (!platform::stopRequested()) {
    const int others[] = {watching.changeFd(), watching.exitFd()};
    auto next = waiter.next(others, watching.dueIn());
    if ((next.otherReady & 1) != 0) watching.changed();
    if ((next.otherReady & 2) != 0) watching.holderEnded();
    if (next.connection.valid()) {
      const auto request = serveConnection(service, next.connection.get());
      // The client reads to the end: closed before the watch looks (on macOS
      // its first look walks every process's sockets), not after.
      next.connection.reset();
      if (request && *request != protocol::kStatus) watching.refresh();
    } else if (worthABreak(next.error)) {
      platform::waitReadable({}, kBackOffMilliseconds);
    }
    watching.step();
  }
  // Stopped: a client now finds no socket and learns at once that no helper
  // runs. A file that is no longer ours (a later helper's) stays.
  removeBoundSocket(socketPath, bound.file);
}

}  // namespace corvane
