#pragma once

#include <string>
#include <string_view>

#include "status_table.h"

namespace corvane::proxyctl {

// The system's network configuration tool. Its queries need no privileges,
// so the client runs it as the calling user.
inline constexpr std::string_view kNetworkSetup = "/usr/sbin/networksetup";

// Lists every network service with the tool at `tool` and reads each one's
// proxy kinds, automatic configuration and discovery states and bypass
// domains, with the helper's capture's own reader (readServiceSettings). A
// query that fails leaves that service unread, with the runner's reason
// (which query, how it ended); a failed listing leaves everything unread.
// Never throws for the tool's sake.
LiveSettings readLiveSettings(const std::string& tool);

}  // namespace corvane::proxyctl
