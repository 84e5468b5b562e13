// Linux: a probe connection to 127.0.0.1:port lets the kernel choose the
// listener itself; the server side of that connection, listed in
// /proc/net/tcp or /proc/net/tcp6, carries the listener's user (the kernel
// copies it into every socket the listener makes). Reading the tables rather
// than asking sock_diag for the one socket keeps a single parser for them,
// shared with loopbackListeners, and testable as text; the tables hold one
// row per socket of the namespace, which is cheap at the daemon's pace.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/endpoint_holder.h"
#include "platform/proc_net_tcp.h"
#include "platform/socket.h"

namespace corvane::platform {
namespace {

std::string failure(const std::string& operation, std::uint16_t port, int error) {
  return operation + " 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(error);
}

// Waits for a non-blocking connect to finish; its outcome as an errno value
// (0 when connected), ETIMEDOUT past the bound.
int awaitConnect(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kEndpointProbeTimeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

std::optional<uid_t> serverSideUser(std::uint16_t port, std::uint16_t clientPort,
                                    std::string& why) {
  const auto tables = readProcTcpTables(why);
  if (!tables) return std::nullopt;
  for (const std::string& table : *tables) {
    if (const auto user = serverSideUserInProcTable(table, port, clientPort)) return user;
  }
  why = "no server side of the connection to 127.0.0.1:" + std::to_string(port) +
        " in /proc/net/tcp or /proc/net/tcp6";
  return std::nullopt;
}

}  // namespace

std::optional<EndpointHolder> endpointHolder(std::uint16_t port, std::string& why) {
  const UniqueFd probe = nonBlockingTcpSocket();
  if (!probe.valid()) {
    const int error = errno;
    why = std::string("socket: ") + std::strerror(error);
    return std::nullopt;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int outcome = 0;
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    outcome = errno == EINPROGRESS ? awaitConnect(probe.get()) : errno;
  }
  if (outcome == ECONNREFUSED) return EndpointHolder{};
  if (outcome != 0) {
    why = failure("connect", port, outcome);
    return std::nullopt;
  }
  sockaddr_in client{};
  socklen_t length = sizeof client;
  if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&client), &length) != 0) {
    const int error = errno;
    why = failure("getsockname of a connection to", port, error);
    return std::nullopt;
  }
  const std::uint16_t clientPort = ntohs(client.sin_port);
  // With nothing listening, a connect from an ephemeral port that happens to
  // be the port itself meets itself (TCP's simultaneous open).
  if (clientPort == port) return EndpointHolder{};
  // The probe is closed on return, before the listener's owner sees more
  // than a connection that ends at once.
  const auto user = serverSideUser(port, clientPort, why);
  if (!user) return std::nullopt;
  return EndpointHolder{{*user}};
}

}  // namespace corvane::platform
