#pragma once

#include <string>

#include "networksetup/tool.h"
#include "records/records.h"

namespace corvane {

// The settings of the network service `name`, read with the six strict
// queries one after another: its bypass domains, web, secure web and SOCKS
// proxies, automatic configuration and discovery. The helper's capture saves
// what they print as the user's own settings and the client shows it, so
// both read it here. The first query that fails is thrown, and nothing after
// it runs.
ProxySnapshot readServiceSettings(Tool& tool, const std::string& name);

}  // namespace corvane
