#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

// Which processes hold a socket, found by its inode (Linux): every process's
// descriptors, as /proc lists them (proc(5): /proc/PID/fd, each a link that
// reads "socket:[INODE]" for a socket). As root every process can be looked
// into; costly on a busy machine, so the caller asks only when the socket
// changed.
namespace corvane::platform {

// Whether `link`, a descriptor's link as /proc shows it, is socket `inode`.
bool isSocketLink(std::string_view link, std::uint64_t inode);

// The processes that hold socket `inode`, ascending; none where none can be
// found (gone meanwhile, or not to be looked into).
std::vector<pid_t> processesHoldingSocket(std::uint64_t inode);

}  // namespace corvane::platform
