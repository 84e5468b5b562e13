// Written from the SDK's sys/proc_info.h and libproc.h, and from xnu's
// sources (not all of it is in the SDK):
// - bsd/kern/proc_info.c: proc_pidinfo and proc_pidfdinfo fail with ESRCH for
//   a process that is gone and EPERM for one the caller may not look into.
// - bsd/kern/socket_info.c, fill_socketinfo: insi_vflag and insi_flags are
//   the pcb's inp_vflag and inp_flags, insi_gencnt its inp_gencnt (new for
//   every pcb), soi_pcb the pcb's address as the kernel hides it from user
//   space (VM_KERNEL_ADDRPERM in older releases; in macOS 15's xnu-11417,
//   VM_KERNEL_ADDRHASH, a hash salted anew at every boot): within one boot
//   the same socket, held by several processes, shows the same value, which
//   is all the walk asks of it, since nothing of it is kept across a boot;
//   soi_stat is left zero for
//   sockets, so the socket shows no owner of its own and the holding
//   process's effective user (proc_bsdshortinfo.pbsi_uid) stands for it.
// - bsd/netinet/tcp_usrreq.c, tcp6_usr_bind: an IPv6 socket keeps INP_IPV4 in
//   its vflag only while it takes IPv4 (not v6only, bound to :: or to an
//   IPv4-mapped address); bound to an IPv4-mapped address it drops INP_IPV6
//   and keeps the address in its IPv4 form.
// - bsd/netinet/in_pcb.h: IN6P_IPV6_V6ONLY, an inp_flags bit.
// - libsyscall/wrappers/libproc/libproc.c: proc_pidinfo and proc_pidfdinfo
//   return 0 for a failed call, errno set, and PROC_PIDLISTFDS returns 0 for
//   a process with no descriptors, errno untouched (libproc_answer.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/libproc_answer.h"
#include "platform/libproc_sockets.h"

namespace corvane::platform {
namespace {

constexpr std::uint32_t kInpIpv6V6Only = 0x00008000;  // IN6P_IPV6_V6ONLY

// libproc, one call counted per system call made.
class LibprocTable final : public SystemProcessTable {
 public:
  std::optional<std::vector<pid_t>> processes(std::string& why) override {
    calls_ += 2;
    return listProcesses(PROC_ALL_PIDS, 0, why);
  }

  std::optional<std::vector<int>> socketDescriptors(pid_t pid) override {
    // Most processes hold fewer descriptors than this: one call each. A list
    // that fills the room may have been cut; then the size is asked for,
    // with room for descriptors opened between the calls.
    std::vector<proc_fdinfo> fds(256);
    int filled = 0;
    for (;;) {
      const int room = static_cast<int>(fds.size() * PROC_PIDLISTFD_SIZE);
      ++calls_;
      errno = 0;
      filled = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, fds.data(), room);
      if (filled <= 0) return without(libprocAnswer(filled, errno));
      if (filled < room) break;
      ++calls_;
      errno = 0;
      const int bytes = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
      if (bytes <= 0) return without(libprocAnswer(bytes, errno));
      const std::size_t needed = static_cast<std::size_t>(bytes) / PROC_PIDLISTFD_SIZE + 16;
      if (needed <= fds.size()) break;  // the room held them all after all
      fds.resize(needed);
    }
    fds.resize(static_cast<std::size_t>(filled) / PROC_PIDLISTFD_SIZE);
    std::vector<int> sockets;
    for (const proc_fdinfo& fd : fds) {
      if (fd.proc_fdtype == PROX_FDTYPE_SOCKET) sockets.push_back(fd.proc_fd);
    }
    return sockets;
  }

  std::optional<DescribedSocket> tcpSocket(pid_t pid, int fd) override {
    socket_fdinfo info{};
    ++calls_;
    if (::proc_pidfdinfo(pid, fd, PROC_PIDFDSOCKETINFO, &info, sizeof info) !=
        static_cast<int>(sizeof info)) {
      return std::nullopt;  // closed meanwhile, or not a socket any more
    }
    if (info.psi.soi_kind != SOCKINFO_TCP) return std::nullopt;
    return describeSocket(info.psi);
  }

  std::optional<uid_t> user(pid_t pid) override {
    proc_bsdshortinfo process{};
    ++calls_;
    if (::proc_pidinfo(pid, PROC_PIDT_SHORTBSDINFO, 0, &process, sizeof process) !=
        static_cast<int>(sizeof process)) {
      return std::nullopt;
    }
    return process.pbsi_uid;
  }

  std::uint64_t calls() const override { return calls_; }

 private:
  // A process without descriptors, or one that is gone, has no sockets; one
  // that is not ours to look into cannot be told.
  static std::optional<std::vector<int>> without(LibprocAnswer answer) {
    if (answer == LibprocAnswer::hidden) return std::nullopt;
    return std::vector<int>{};
  }

  std::uint64_t calls_ = 0;
};

}  // namespace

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

DescribedSocket describeSocket(const socket_info& socket) {
  const tcp_sockinfo& tcp = socket.soi_proto.pri_tcp;
  const in_sockinfo& in = tcp.tcpsi_ini;
  DescribedSocket described;
  described.port = ntohs(static_cast<std::uint16_t>(in.insi_lport));
  described.listening = tcp.tcpsi_state == TSI_S_LISTEN;
  described.generation = in.insi_gencnt;
  PortListener& listener = described.listener;
  listener.socket = socket.soi_pcb;
  listener.ipv6 = socket.soi_family == AF_INET6;
  const auto* ipv4 = reinterpret_cast<const unsigned char*>(&in.insi_laddr.ina_46.i46a_addr4);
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
  return described;
}

std::unique_ptr<SystemProcessTable> systemProcessTable() {
  return std::make_unique<LibprocTable>();
}

}  // namespace corvane::platform
