#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who listens at a loopback TCP port: the one question `heal` must answer
// before it trusts the local proxy endpoint.
namespace corvane::platform {

struct PortListeners {
  bool owners = false;        // a socket of the owner's listens there
  std::vector<uid_t> others;  // other users whose sockets listen there
  // False where the system shows only the caller's own sockets (macOS,
  // without root): a listener that is not the owner's then goes unseen.
  bool othersVisible = true;
};

// The listening TCP sockets that take connections to 127.0.0.1:port: bound
// to 127.0.0.1 or the IPv4 wildcard, or to the IPv6 wildcard or their
// IPv4-mapped forms. Nothing, with `why` set, when the system cannot tell.
std::optional<PortListeners> loopbackListeners(std::uint16_t port, uid_t owner, std::string& why);

// The owners (uid column) of such listeners in the text of Linux's
// /proc/net/tcp or /proc/net/tcp6; lines that do not parse are skipped.
std::vector<uid_t> loopbackListenersInProcTable(std::string_view table, std::uint16_t port);

}  // namespace corvane::platform
