// Linux: a probe connection to 127.0.0.1:port lets the kernel choose the
// listener itself. The server side of that one connection, asked of the
// kernel by its addresses and ports over NETLINK_SOCK_DIAG (sock_diag(7)),
// carries the user of the process that accepted it (its socket's inode is
// made by accept(2), as that process's user): the one that receives the
// traffic. A connection that no process accepted names no one; then the
// listening socket that takes connections there is asked for, which carries
// the user that made it. One exact lookup costs the same however many
// sockets the machine holds. The processes that hold the listener are found
// through /proc, only when the listener changed.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "platform/endpoint_holder.h"
#include "platform/listener_walk.h"
#include "platform/sock_diag.h"
#include "platform/socket.h"
#include "platform/socket_holders.h"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The layout that sock_diag.cpp writes out by hand.
static_assert(sizeof(nlmsghdr) + sizeof(inet_diag_req_v2) == kSockDiagRequestSize);
static_assert(sizeof(inet_diag_msg) == 72 && offsetof(inet_diag_msg, id) == 4);
static_assert(offsetof(inet_diag_msg, idiag_uid) == 64 &&
              offsetof(inet_diag_msg, idiag_inode) == 68);
static_assert(offsetof(inet_diag_sockid, idiag_dst) == 20 &&
              offsetof(inet_diag_sockid, idiag_cookie) == 40);
static_assert(SOCK_DIAG_BY_FAMILY == 20 && NLMSG_ERROR == 2 && NLMSG_DONE == 3 &&
              NLM_F_REQUEST == 1);

std::string failure(const std::string& operation, std::uint16_t port, int error) {
  return operation + " 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(error);
}

// Waits for a non-blocking connect to finish; its outcome as an errno value
// (0 when connected), ETIMEDOUT past the deadline.
int awaitConnect(int fd, Clock::time_point deadline) {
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

// One question to the kernel over `diag`, and its answer. The kernel answers
// within the send, so the reply is read without waiting.
bool exchange(int diag, const std::vector<unsigned char>& request,
              std::vector<unsigned char>& reply, std::string& why) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(diag, request.data(), request.size(), 0,
                    reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(request.size())) {
    why = std::string("sock_diag send: ") + std::strerror(errno);
    return false;
  }
  reply.resize(4096);
  for (;;) {
    sockaddr_nl from{};
    socklen_t length = sizeof from;
    const ssize_t got = ::recvfrom(diag, reply.data(), reply.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::string("sock_diag receive: ") + std::strerror(errno);
      return false;
    }
    if (from.nl_pid != 0) continue;  // only the kernel's word counts
    reply.resize(static_cast<std::size_t>(got));
    return true;
  }
}

ServerSide askServerSide(int diag, std::uint16_t port, std::uint16_t clientPort,
                         std::uint32_t sequence) {
  std::vector<unsigned char> reply;
  std::string why;
  if (!exchange(diag, sockDiagExactRequest(port, clientPort, sequence), reply, why))
    return {ServerSide::Kind::unknown, 0, why};
  return serverSideInSockDiagReply(reply, port, clientPort, sequence);
}

ListeningSide askListener(int diag, std::uint16_t port, std::uint32_t sequence) {
  std::vector<unsigned char> reply;
  ListeningSide side;
  if (!exchange(diag, sockDiagListenerRequest(port, sequence), reply, side.why)) return side;
  return listenerInSockDiagReply(reply, port, sequence);
}

// The server side of the connection from clientPort. A connection still in
// the listener's queue is asked after again, with growing pauses, until the
// deadline: a proxy accepts at once, and only an accepted connection names
// its holder.
ServerSide serverSide(int diag, std::uint16_t port, std::uint16_t clientPort,
                      Clock::time_point deadline, std::uint32_t& sequence) {
  auto pause = std::chrono::milliseconds(1);
  for (;; ++sequence) {
    ServerSide side = askServerSide(diag, port, clientPort, sequence);
    if (side.kind != ServerSide::Kind::pending) return side;
    if (Clock::now() + pause > deadline) {
      side.kind = ServerSide::Kind::unknown;
      side.why = "the connection to 127.0.0.1:" + std::to_string(port) +
                 " was not accepted within " + std::to_string(kEndpointProbeTimeout.count()) +
                 " ms";
      return side;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// The processes holding the listening socket last found, kept while it is
// the same socket and they all live, or while none could be found (they live
// in a process namespace of their own): the search reads every process's
// descriptors, tens of milliseconds on a busy machine.
struct ListenerHolders {
  std::uint64_t inode = 0;
  std::vector<pid_t> pids;

  const std::vector<pid_t>& of(std::uint64_t listener) {
    const bool allAlive = std::all_of(
        pids.begin(), pids.end(), [](pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; });
    if (listener != inode || !allAlive) {
      inode = listener;
      pids = processesHoldingSocket(listener);
    }
    return pids;
  }
};

}  // namespace

std::unique_ptr<SystemProcessTable> systemProcessTable() {
  return nullptr;
}

std::optional<EndpointHolder> endpointHolder(std::uint16_t port, std::string& why) {
  const auto deadline = Clock::now() + kEndpointProbeTimeout;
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
    outcome = errno == EINPROGRESS ? awaitConnect(probe.get(), deadline) : errno;
  }
  if (outcome == ECONNREFUSED) return EndpointHolder{};
  // A connection reset before it was seen to be made, or one that a full
  // queue left unanswered, has no server side to ask after: its listener is
  // asked all the same.
  ServerSide side{ServerSide::Kind::unknown, 0, failure("connect", port, outcome)};
  std::uint16_t clientPort = 0;
  if (outcome == 0) {
    sockaddr_in client{};
    socklen_t length = sizeof client;
    if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&client), &length) != 0) {
      const int error = errno;
      why = failure("getsockname of a connection to", port, error);
      return std::nullopt;
    }
    clientPort = ntohs(client.sin_port);
    // With nothing listening, a connect from an ephemeral port that happens
    // to be the port itself meets itself (TCP's simultaneous open).
    if (clientPort == port) return EndpointHolder{};
  }
  const UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag.valid()) {
    why = std::string("socket NETLINK_SOCK_DIAG: ") + std::strerror(errno);
    return std::nullopt;
  }
  // The probe stays open until the answer is in, so that its server side
  // is an open connection unless the listener closes it; it is closed on
  // return, before the listener's owner sees more than a connection that
  // ends at once.
  std::uint32_t sequence = 1;
  if (outcome == 0) side = serverSide(diag.get(), port, clientPort, deadline, sequence);
  // The listener, asked after the connection: one that closed or reset the
  // connection, or never accepted it, is named all the same.
  const ListeningSide listener = askListener(diag.get(), port, ++sequence);
  EndpointHolder holder;
  if (side.kind == ServerSide::Kind::held) {
    holder.users = {side.user};
  } else if (listener.kind == ListeningSide::Kind::found) {
    holder.users = {listener.user};
    holder.undecided = side.why;
  } else {
    why = side.why;
    if (listener.kind == ListeningSide::Kind::unknown) why += "; " + listener.why;
    return std::nullopt;
  }
  static ListenerHolders holders;  // the daemon looks from its one thread
  if (listener.kind == ListeningSide::Kind::found) holder.pids = holders.of(listener.inode);
  return holder;
}

}  // namespace corvane::platform
