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
// domains, with the same strict runs and the same readers as the helper's
// capture. A query that fails leaves that service unread, with the reason;
// a failed listing leaves everything unread. Never throws for the tool's
// sake.
LiveSettings readLiveSettings(const std::string& tool);

}  // namespace corvane::proxyctl
