#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoint_holder.h"

// Whose socket a connection to 127.0.0.1:port reaches, found by looking into
// the processes (macOS): every socket descriptor of every process once in a
// while, and in between only the sockets that won last time. The system is
// asked through ProcessTable, which tests replace with a table of their own;
// the choice between sockets stays loopbackConnectionHolder's.
namespace corvane::platform {

// A TCP socket as one process's descriptor shows it.
struct DescribedSocket {
  PortListener listener;   // its address and kind (the walk fills in user and pid)
  std::uint16_t port = 0;  // its local port
  bool listening = false;
  std::uint64_t generation = 0;  // the pcb's generation count (insi_gencnt): new for a new socket
};

// What the walk asks of the system.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Every process; nothing, with `why` set, when the list cannot be had.
  virtual std::optional<std::vector<pid_t>> processes(std::string& why) = 0;
  // The socket descriptors of `pid`: none when it is gone, nothing when it
  // cannot be looked into (another user's, for a caller that is not root).
  virtual std::optional<std::vector<int>> socketDescriptors(pid_t pid) = 0;
  // The TCP socket that `fd` of `pid` is; nothing when it is none (closed
  // meanwhile, not TCP, the process gone).
  virtual std::optional<DescribedSocket> tcpSocket(pid_t pid, int fd) = 0;
  // The effective user of `pid`; nothing when it cannot be read.
  virtual std::optional<uid_t> user(pid_t pid) = 0;
};

// The system's own table, counting the system calls it makes; nullptr where
// the holder is found another way (Linux asks the kernel for the probe's
// connection).
class SystemProcessTable : public ProcessTable {
 public:
  virtual std::uint64_t calls() const = 0;
};
std::unique_ptr<SystemProcessTable> systemProcessTable();

// Where a listening socket was found.
struct SocketPlace {
  pid_t pid = 0;
  int fd = -1;
  std::uint64_t generation = 0;
  friend bool operator==(const SocketPlace&, const SocketPlace&) = default;
};

struct Walk {
  std::vector<PortListener> listeners;  // every socket listening on the port
  std::vector<SocketPlace> places;      // where each was found, in the same order
  bool complete = true;                 // every process could be looked into
};

// Every process's sockets listening on `port`. Nothing, with `why` set, when
// the processes cannot be listed or a listening process's user cannot be read.
std::optional<Walk> walkListeners(ProcessTable& table, std::uint16_t port, std::string& why);

// endpointHolder over a table, remembering the winning sockets: a look
// checks only them (one call each) while each is still the same socket
// (same descriptor, same generation, still listening on the port), and
// walks everything when one changed or vanished, when nothing won, and at
// least every `fullWalkEvery`.
class EndpointCache {
 public:
  using Clock = std::chrono::steady_clock;
  explicit EndpointCache(Clock::duration fullWalkEvery = std::chrono::minutes(1))
      : fullWalkEvery_(fullWalkEvery) {}

  std::optional<EndpointHolder> look(ProcessTable& table, std::uint16_t port, Clock::time_point now,
                                     std::string& why);

 private:
  bool stillTheSame(ProcessTable& table, std::uint16_t port) const;

  const Clock::duration fullWalkEvery_;
  std::uint16_t port_ = 0;
  std::vector<SocketPlace> winners_;  // empty: nothing to check, walk
  EndpointHolder holder_;
  Clock::time_point walkedAt_{};
};

}  // namespace corvane::platform
