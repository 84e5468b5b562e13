#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvane::proxyctl {

// Exit status when the command cannot be started, as a shell gives.
inline constexpr int kExitCannotStart = 127;

// Switches to the local proxy, runs `command` (PATH searched) with the
// standard descriptors, forwarding SIGINT, SIGTERM, SIGHUP and SIGQUIT to it,
// and gives the user's own settings back however it ends. Returns the
// command's exit status (128 + N for a death by signal N), 1 when enabling
// or restoring failed, 3 when the helper could not be reached for enabling,
// kExitCannotStart when the command could not be started.
int runCommand(uid_t owner, const std::vector<std::string>& command);

}  // namespace corvane::proxyctl
