#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::proxyctl {

// The unified log's lines of the helper, for the last hour.
inline constexpr std::string_view kLogShow =
    "log show --predicate 'process == \"corvane-proxyhelper\"' --last 1h";

// Where the client runs against the helper: on a Mac, or in a sandbox of
// scripts/sandbox-client, which says so by setting kSandboxVariable to the
// sandbox's directory on the host (its ROOT). What the client points to
// after a failure is what is there: a sandbox has no launchd, no unified
// log and no installed helper.
inline constexpr const char* kSandboxVariable = "CORVANE_SANDBOX";
struct Surroundings {
  std::string sandbox;  // the sandbox's directory on the host; empty on a Mac
};
Surroundings surroundings();  // from the environment

// Ends a message about a failed request: `why`, the helper's own reason
// (its `why` line, when it gave one), then lines that say where to read
// more, each command on a line of its own (complain.h).
std::string adminHint(uid_t owner, const std::string& why, const Surroundings& where);
// The same, with the helper asked why, where the client runs.
std::string adminHint(uid_t owner);

// What follows "the helper is not running": where to read why, and what
// starts or installs it.
std::string notRunningHint(const Surroundings& where);

// The helper's `why` line: nothing when it cannot be had.
std::string askWhy(uid_t owner);

// The user a launchd property list runs the helper for: the decimal word
// after "--owner" among its ProgramArguments, as the install writes it.
std::optional<uid_t> ownerInPlist(std::string_view plist);
// The user the installed helper serves, from its property list, if any.
std::optional<uid_t> installedOwner();

}  // namespace corvane::proxyctl
