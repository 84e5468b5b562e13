#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace corvane::proxyctl {

// Where the helper is installed (packaging/install.cmake and the launchd
// property list name the same path).
inline constexpr std::string_view kInstalledHelper =
    "/Library/PrivilegedHelperTools/corvane-proxyhelper";
// The unified log's lines of the helper, for the last hour.
inline constexpr std::string_view kLogShow =
    "log show --predicate 'process == \"corvane-proxyhelper\"' --last 1h";

// Ends a message about a failed request: the helper's own reason (its `why`
// line, when it gives one), then a second line that says where to read
// more, with the exact command an administrator runs.
std::string adminHint(uid_t owner);

// The helper's `why` line: nothing when it cannot be had.
std::string askWhy(uid_t owner);

}  // namespace corvane::proxyctl
