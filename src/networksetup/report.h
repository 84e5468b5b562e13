#pragma once

#include <cstdint>
#include <string_view>

#include "snapshot/records.h"

namespace corvane {

// Lenient reading of one proxy report ("Enabled: Yes", "Server: ...",
// "Port: ..."); never fails, missing values take defaults.
ProxyValues parseProxyReport(std::string_view report);

// A decimal integer as parseDecimal reads it; anything else reads as 0.
std::int64_t parsePort(std::string_view text);

}  // namespace corvane
