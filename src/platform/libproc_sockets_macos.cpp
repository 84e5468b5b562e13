#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include "platform/libproc_sockets.h"

namespace corvane::platform {

std::optional<std::vector<pid_t>> listProcesses(std::uint32_t type, std::uint32_t typeinfo,
                                                std::string& why) {
  const int bytes = ::proc_listpids(type, typeinfo, nullptr, 0);
  if (bytes <= 0) {
    why = std::string("proc_listpids: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Room for processes started between the two calls.
  std::vector<pid_t> pids(static_cast<std::size_t>(bytes) / sizeof(pid_t) + 64);
  const int filled =
      ::proc_listpids(type, typeinfo, pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  if (filled <= 0) {
    why = std::string("proc_listpids: ") + std::strerror(errno);
    return std::nullopt;
  }
  pids.resize(static_cast<std::size_t>(filled) / sizeof(pid_t));
  return pids;
}

bool forEachTcpListener(pid_t pid, std::uint16_t port,
                        const std::function<bool(const socket_info&)>& visit) {
  if (pid <= 0) return true;  // the list ends in zeros when it was given room to spare
  // Most processes hold fewer descriptors than this: one call each. A list
  // that fills the room may have been cut; then the size is asked for, with
  // room for descriptors opened between the calls.
  std::vector<proc_fdinfo> fds(256);
  int filled = 0;
  for (;;) {
    const int room = static_cast<int>(fds.size() * PROC_PIDLISTFD_SIZE);
    filled = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, fds.data(), room);
    if (filled <= 0) return errno == ESRCH;  // gone, or not ours to look at
    if (filled < room) break;
    const int bytes = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
    if (bytes <= 0) return errno == ESRCH;
    const std::size_t needed = static_cast<std::size_t>(bytes) / PROC_PIDLISTFD_SIZE + 16;
    if (needed <= fds.size()) break;  // the room held them all after all
    fds.resize(needed);
  }
  fds.resize(static_cast<std::size_t>(filled) / PROC_PIDLISTFD_SIZE);
  for (const proc_fdinfo& fd : fds) {
    if (fd.proc_fdtype != PROX_FDTYPE_SOCKET) continue;
    socket_fdinfo info{};
    if (::proc_pidfdinfo(pid, fd.proc_fd, PROC_PIDFDSOCKETINFO, &info, sizeof info) !=
        static_cast<int>(sizeof info)) {
      continue;  // closed meanwhile, or not a socket any more
    }
    if (info.psi.soi_kind != SOCKINFO_TCP) continue;
    const tcp_sockinfo& tcp = info.psi.soi_proto.pri_tcp;
    if (tcp.tcpsi_state != TSI_S_LISTEN ||
        ntohs(static_cast<std::uint16_t>(tcp.tcpsi_ini.insi_lport)) != port) {
      continue;
    }
    if (!visit(info.psi)) return true;
  }
  return true;
}

}  // namespace corvane::platform
