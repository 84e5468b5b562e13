#pragma once

// macOS only: the processes and their TCP sockets as libproc shows them
// (libproc.h and sys/proc_info.h of the SDK; proc_listpids(3) and
// proc_pidinfo are not in the manual, their header documents them). Without
// root, only the caller's own processes can be looked into.
#include <libproc.h>
#include <sys/proc_info.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/listener_walk.h"

namespace corvane::platform {

// proc_listpids(type, typeinfo): every process (PROC_ALL_PIDS, 0) or one
// user's (PROC_UID_ONLY, uid). Nothing, with `why` set, when the call fails.
std::optional<std::vector<pid_t>> listProcesses(std::uint32_t type, std::uint32_t typeinfo,
                                                std::string& why);

// The socket as the walk sees it: its address as xnu keeps it.
DescribedSocket describeSocket(const socket_info& socket);

}  // namespace corvane::platform
