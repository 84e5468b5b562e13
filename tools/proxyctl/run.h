#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::proxyctl {

// Resolves `command` as a shell would (127 not found, 126 cannot be
// executed, with nothing asked of the helper), switches to the local proxy,
// runs the command with the standard descriptors, forwarding SIGINT, SIGTERM,
// SIGHUP and SIGQUIT to it, and, if the proxy was off when this run started,
// gives the user's own settings back however it ends; a run that found it on
// leaves it on. Returns the command's exit status (128 + N for a death by
// signal N), 1 when enabling or restoring failed, 3 when the helper could not
// be reached for enabling. With `port`, the local proxy is the one at that
// port; without, the helper's port in effect.
int runCommand(uid_t owner, const std::vector<std::string>& command,
               std::optional<std::uint16_t> port = std::nullopt);

}  // namespace corvane::proxyctl
