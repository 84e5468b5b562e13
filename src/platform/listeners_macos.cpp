// macOS: libproc shows the sockets of the caller's own processes; those of
// other users stay hidden without root. So the owner's processes are
// searched for the listener, and one that is not found there belongs to
// someone else, whose user cannot be named.
#include <arpa/inet.h>
#include <libproc.h>
#include <netinet/in.h>
#include <sys/proc_info.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

bool listensAt(pid_t pid, int fd, std::uint16_t port) {
  socket_fdinfo info{};
  if (::proc_pidfdinfo(pid, fd, PROC_PIDFDSOCKETINFO, &info, sizeof info) !=
      static_cast<int>(sizeof info)) {
    return false;  // closed meanwhile, or not a socket any more
  }
  if (info.psi.soi_kind != SOCKINFO_TCP) return false;
  const tcp_sockinfo& tcp = info.psi.soi_proto.pri_tcp;
  return tcp.tcpsi_state == TSI_S_LISTEN &&
         ntohs(static_cast<std::uint16_t>(tcp.tcpsi_ini.insi_lport)) == port &&
         takesLoopback(tcp.tcpsi_ini);
}

bool processListensAt(pid_t pid, std::uint16_t port) {
  const int bytes = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
  if (bytes <= 0) return false;  // gone, or not ours to look at
  // Room for descriptors opened between the two calls.
  std::vector<proc_fdinfo> fds(static_cast<std::size_t>(bytes) / PROC_PIDLISTFD_SIZE + 16);
  const int filled = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, fds.data(),
                                    static_cast<int>(fds.size() * PROC_PIDLISTFD_SIZE));
  if (filled <= 0) return false;
  fds.resize(static_cast<std::size_t>(filled) / PROC_PIDLISTFD_SIZE);
  for (const proc_fdinfo& fd : fds) {
    if (fd.proc_fdtype == PROX_FDTYPE_SOCKET && listensAt(pid, fd.proc_fd, port)) return true;
  }
  return false;
}

}  // namespace

std::optional<PortListeners> loopbackListeners(std::uint16_t port, uid_t owner, std::string& why) {
  const int bytes = ::proc_listpids(PROC_UID_ONLY, owner, nullptr, 0);
  if (bytes <= 0) {
    why = std::string("proc_listpids: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<pid_t> pids(static_cast<std::size_t>(bytes) / sizeof(pid_t) + 64);
  const int filled = ::proc_listpids(PROC_UID_ONLY, owner, pids.data(),
                                     static_cast<int>(pids.size() * sizeof(pid_t)));
  if (filled <= 0) {
    why = std::string("proc_listpids: ") + std::strerror(errno);
    return std::nullopt;
  }
  pids.resize(static_cast<std::size_t>(filled) / sizeof(pid_t));
  PortListeners found;
  found.othersVisible = false;
  for (const pid_t pid : pids) {
    if (pid > 0 && processListensAt(pid, port)) {
      found.owners = true;
      break;
    }
  }
  return found;
}

}  // namespace corvane::platform
