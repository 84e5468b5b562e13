#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace corvane::proxyctl {

// Where the helper is installed (packaging/install.cmake and the launchd
// property list name the same path).
inline constexpr std::string_view kInstalledHelper =
    "/Library/PrivilegedHelperTools/corvane-proxyhelper";

// The daemon never says why a request failed; its administrator check does.
// Ends a message about a failed restore with the exact command to run.
inline std::string adminHint(uid_t owner) {
  return "; to see why, an administrator runs: sudo " + std::string(kInstalledHelper) +
         " --check --owner " + std::to_string(owner);
}

}  // namespace corvane::proxyctl
