// macOS: libproc shows the sockets of the caller's own processes; those of
// other users stay hidden without root. So the owner's processes are
// searched for the listener, and one that is not found there belongs to
// someone else, whose user cannot be named.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "platform/libproc_sockets.h"
#include "platform/listeners.h"

namespace corvane::platform {
namespace {

bool takesLoopback(const in_sockinfo& socket) {
  if ((socket.insi_vflag & INI_IPV4) != 0) {
    const in_addr_t address = ntohl(socket.insi_laddr.ina_46.i46a_addr4.s_addr);
    return address == INADDR_LOOPBACK || address == INADDR_ANY;
  }
  if ((socket.insi_vflag & INI_IPV6) != 0) {
    const in6_addr& address = socket.insi_laddr.ina_6;
    if (IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
    if (!IN6_IS_ADDR_V4MAPPED(&address)) return false;
    in_addr_t mapped;
    std::memcpy(&mapped, &address.s6_addr[12], sizeof mapped);
    mapped = ntohl(mapped);
    return mapped == INADDR_LOOPBACK || mapped == INADDR_ANY;
  }
  return false;
}

}  // namespace

std::optional<PortListeners> loopbackListeners(std::uint16_t port, uid_t owner, std::string& why) {
  const auto pids = listProcesses(PROC_UID_ONLY, owner, why);
  if (!pids) return std::nullopt;
  PortListeners found;
  found.othersVisible = false;
  for (const pid_t pid : *pids) {
    forEachTcpListener(pid, port, [&](const socket_info& socket) {
      found.owners = takesLoopback(socket.soi_proto.pri_tcp.tcpsi_ini);
      return !found.owners;
    });
    if (found.owners) break;
  }
  return found;
}

}  // namespace corvane::platform
