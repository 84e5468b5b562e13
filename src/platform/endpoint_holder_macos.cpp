// macOS: as root the daemon can look into every process. libproc lists the
// TCP sockets listening on the port, each with the user of a process that
// holds it, and loopbackConnectionHolder picks those a connection to
// 127.0.0.1 reaches, by the rule of xnu's in_pcblookup_hash. Nothing is
// connected, so the listener's owner sees nothing of the watch.
//
// Written from the SDK's sys/proc_info.h and libproc.h, and from xnu's
// sources (not all of it is in the SDK):
// - bsd/kern/socket_info.c, fill_socketinfo: insi_vflag and insi_flags are
//   the pcb's inp_vflag and inp_flags; soi_stat is left zero for sockets, so
//   the socket shows no owner of its own and the holding process's
//   effective user (proc_bsdshortinfo.pbsi_uid) stands for it. A socket held
//   by several processes, as launchd holds those it hands to its jobs,
//   counts for each of their users.
// - bsd/netinet/tcp_usrreq.c, tcp6_usr_bind: an IPv6 socket keeps INP_IPV4 in
//   its vflag only while it takes IPv4 (not v6only, bound to :: or to an
//   IPv4-mapped address); bound to an IPv4-mapped address it drops INP_IPV6
//   and keeps the address in its IPv4 form.
// - bsd/netinet/in_pcb.h: IN6P_IPV6_V6ONLY, an inp_flags bit.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/endpoint_holder.h"
#include "platform/libproc_sockets.h"

namespace corvane::platform {
namespace {

constexpr std::uint32_t kInpIpv6V6Only = 0x00008000;  // IN6P_IPV6_V6ONLY

PortListener describe(const socket_info& socket, pid_t pid, uid_t user) {
  const in_sockinfo& in = socket.soi_proto.pri_tcp.tcpsi_ini;
  const auto* ipv4 = reinterpret_cast<const unsigned char*>(&in.insi_laddr.ina_46.i46a_addr4);
  PortListener listener;
  listener.user = user;
  listener.pid = pid;
  listener.socket = socket.soi_pcb;
  listener.ipv6 = socket.soi_family == AF_INET6;
  if (!listener.ipv6) {
    listener.address.assign(ipv4, ipv4 + 4);
  } else if ((in.insi_vflag & INI_IPV6) != 0) {
    const unsigned char* ipv6 = in.insi_laddr.ina_6.s6_addr;
    listener.address.assign(ipv6, ipv6 + 16);
  } else {
    listener.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    listener.address.insert(listener.address.end(), ipv4, ipv4 + 4);
  }
  listener.v6only =
      listener.ipv6 && ((in.insi_vflag & INI_IPV4) == 0 || (in.insi_flags & kInpIpv6V6Only) != 0);
  return listener;
}

}  // namespace

std::optional<EndpointHolder> endpointHolder(std::uint16_t port, std::string& why) {
  const auto pids = listProcesses(PROC_ALL_PIDS, 0, why);
  if (!pids) return std::nullopt;
  std::vector<PortListener> listeners;
  bool complete = true;
  for (const pid_t pid : *pids) {
    std::optional<uid_t> user;
    bool unknownUser = false;
    complete &= forEachTcpListener(pid, port, [&](const socket_info& socket) {
      if (!user) {
        proc_bsdshortinfo process{};
        if (::proc_pidinfo(pid, PROC_PIDT_SHORTBSDINFO, 0, &process, sizeof process) !=
            static_cast<int>(sizeof process)) {
          unknownUser = true;
          return false;
        }
        user = process.pbsi_uid;
      }
      listeners.push_back(describe(socket, pid, *user));
      return true;
    });
    if (unknownUser) {
      why = "cannot read the user of process " + std::to_string(pid) + ", which listens on port " +
            std::to_string(port) + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  auto holder = loopbackConnectionHolder(listeners, why);
  if (holder) holder->complete = complete;
  return holder;
}

}  // namespace corvane::platform
