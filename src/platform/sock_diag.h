#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Linux's NETLINK_SOCK_DIAG, asked for the one TCP socket with a given
// address and port pair: the server side of the watch's probe connection.
// The wire format (linux/netlink.h, linux/sock_diag.h, linux/inet_diag.h) is
// written out here, so that the reply is parsed and tested on every
// platform; only Linux sends the request.
namespace corvane::platform {

// nlmsghdr and inet_diag_req_v2: the request's size.
inline constexpr std::size_t kSockDiagRequestSize = 16 + 56;

// An exact lookup (no dump) of the TCP socket whose own end is
// 127.0.0.1:port and whose peer is 127.0.0.1:clientPort: on the listening
// side, the server side of the connection from clientPort. No cookie is
// given (INET_DIAG_NOCOOKIE), so the 4-tuple alone picks the socket.
std::vector<unsigned char> sockDiagExactRequest(std::uint16_t port, std::uint16_t clientPort,
                                                std::uint32_t sequence);

// What the kernel's reply says of that server side.
struct ServerSide {
  enum class Kind {
    held,     // an open connection of a socket that a process has accepted: `user` is that
              // process's (accept(2) makes the socket's inode as the accepting process's user)
    pending,  // open, but not accepted yet (no inode): ask again shortly
    unknown,  // anything else: gone, closing, another socket, a refusal (`why` says which)
  };
  Kind kind = Kind::unknown;
  uid_t user = 0;
  std::string why;
};

// A lookup of the listening socket that takes a connection to
// 127.0.0.1:port: an exact lookup whose peer is 0.0.0.0 port 0, which no
// connection has, so that the kernel's lookup (inet_lookup, as for an
// arriving connection) falls through to the listeners and picks the one a
// connection would reach.
std::vector<unsigned char> sockDiagListenerRequest(std::uint16_t port, std::uint32_t sequence);

// What the kernel's reply says of that listener.
struct ListeningSide {
  enum class Kind {
    found,    // a socket listening where connections to 127.0.0.1:port go: `user` made it
    none,     // no socket listens there
    unknown,  // anything else (`why` says which)
  };
  Kind kind = Kind::unknown;
  uid_t user = 0;
  std::uint64_t inode = 0;  // the socket's inode: which processes hold it is found by it
  std::string why;
};

// Reads the reply to sockDiagListenerRequest(port, sequence). Only a socket
// in the LISTEN state on the port, bound to 127.0.0.1 or a wildcard (IPv4,
// or IPv6 taking IPv4), is the listener; any bytes are safe to give it.
ListeningSide listenerInSockDiagReply(std::span<const unsigned char> reply, std::uint16_t port,
                                      std::uint32_t sequence);

// Reads the reply to sockDiagExactRequest(port, clientPort, sequence). Only
// an ESTABLISHED or SYN_RECV socket whose addresses and ports are the
// request's and whose inode is not 0 names a user: a connection that the
// listener accepted and closed already is a timewait socket, which the
// kernel lists with user 0 and inode 0, and a lookup that finds no
// connection falls back to the listener. Messages of another sequence
// number are passed over; any bytes are safe to give it.
ServerSide serverSideInSockDiagReply(std::span<const unsigned char> reply, std::uint16_t port,
                                     std::uint16_t clientPort, std::uint32_t sequence);

}  // namespace corvane::platform
