#pragma once

// macOS only: the processes and their listening TCP sockets as libproc shows
// them (libproc.h and sys/proc_info.h of the SDK; proc_listpids(3) and
// proc_pidinfo are not in the manual, their header documents them). Without
// root, only the caller's own processes can be looked into.
#include <libproc.h>
#include <sys/proc_info.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// proc_listpids(type, typeinfo): every process (PROC_ALL_PIDS, 0) or one
// user's (PROC_UID_ONLY, uid). Nothing, with `why` set, when the call fails.
std::optional<std::vector<pid_t>> listProcesses(std::uint32_t type, std::uint32_t typeinfo,
                                                std::string& why);

// Calls `visit` with each TCP socket of process `pid` that listens on `port`;
// stops early when `visit` returns false. False when the process could not
// be looked into (not the caller's: EPERM); a process that is gone (ESRCH)
// has no sockets, and was looked into.
bool forEachTcpListener(pid_t pid, std::uint16_t port,
                        const std::function<bool(const socket_info&)>& visit);

}  // namespace corvane::platform
