#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whose socket a TCP connection to 127.0.0.1:port reaches: what the daemon
// checks, every few seconds while the system proxy points there, to tell the
// served user's proxy from another user's listener. The socket that counts
// is the one the system hands the connection to, not "some socket on the
// port": the most specific bind wins, and an IPv6 socket that is v6only never
// takes 127.0.0.1.
namespace corvane::platform {

struct EndpointHolder {
  // The users whose sockets take the connection, ascending, each once. Empty:
  // nothing listens, the connection is refused. Usually one user; more where
  // a listening socket is shared by processes of several users (on macOS,
  // launchd holds the sockets it hands to the jobs it starts) or where several
  // sockets are equally specific (SO_REUSEPORT).
  std::vector<uid_t> users;
  // The processes that hold the listening socket, ascending, each once,
  // where the system tells (on Linux, those found holding the listener; on
  // macOS, those of the winning sockets).
  std::vector<pid_t> pids;
  // False where the caller could not look into every process (macOS,
  // without root, sees only its own): a socket of another user's may then
  // take the connection unseen, however empty `users` is.
  bool complete = true;
  // Empty when `users` serve the connection: on Linux, the user of the
  // process that accepted it; on macOS, the holders of the socket that takes
  // it. Otherwise why no one can be said to serve it (Linux: the listener did
  // not accept it, or closed or reset it; macOS: launchd alone holds a
  // winning socket), and `users` are those of the listening socket, as far
  // as the system names them.
  std::string undecided;

  bool nobody() const { return users.empty() && undecided.empty(); }
  friend bool operator==(const EndpointHolder&, const EndpointHolder&) = default;
};

// How long the probe may wait for an answer before it gives up: a listener
// whose queue is full does not answer.
inline constexpr std::chrono::milliseconds kEndpointProbeTimeout{250};

// The holder of 127.0.0.1:port. Meant for root, which sees every user's
// sockets (on Linux any user may ask); bounded by kEndpointProbeTimeout. Nothing, with `why` set,
// when the system cannot tell (the tables cannot be read, the connection is not answered in time).
std::optional<EndpointHolder> endpointHolder(std::uint16_t port, std::string& why);

// A TCP socket listening on the port, as the system lists it (macOS).
struct PortListener {
  bool ipv6 = false;  // made as an IPv6 socket
  // Network order: 4 bytes for an IPv4 socket, 16 for an IPv6 one (an IPv6
  // socket bound to an IPv4 address shows it IPv4-mapped).
  std::vector<unsigned char> address;
  bool v6only = false;  // an IPv6 socket that takes no IPv4 connection
  uid_t user = 0;       // the holding process's user
  pid_t pid = 0;        // the holding process
  // Which socket it is (the kernel's pcb address): a socket that several
  // processes hold is listed once for each.
  std::uint64_t socket = 0;
};

// launchd's process ID: it binds, as root, the sockets of every job's
// `Sockets` entry, another user's LaunchAgent's too, and holds them until the
// job starts (or, for an inetd-style job, for good, handing each connection
// to the job itself).
inline constexpr pid_t kLaunchdPid = 1;

// The holder among `listeners` that a connection to 127.0.0.1 reaches, as
// the BSD stack looks it up (in_pcblookup_hash in xnu's
// bsd/netinet/in_pcb.c): a socket bound to 127.0.0.1, IPv4 or IPv4-mapped,
// before an IPv4 socket bound to the wildcard 0.0.0.0, before an IPv6 socket
// bound to a wildcard (:: or ::ffff:0.0.0.0) that is not v6only. The users
// and processes of every socket of the winning kind; nobody when none takes
// the connection. Where a winning socket is held by launchd alone, whose job
// it stands for cannot be told: the holder is undecided, and names the users
// of the other winning sockets.
EndpointHolder loopbackConnectionHolder(const std::vector<PortListener>& listeners);

// The positions in `listeners` of the sockets of the winning kind, ascending;
// none when no socket takes the connection.
std::vector<std::size_t> loopbackWinners(const std::vector<PortListener>& listeners);

}  // namespace corvane::platform
