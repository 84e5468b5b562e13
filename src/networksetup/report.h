#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "records/records.h"

namespace corvane {

// The key and value lines of a tool report: the key before the first colon,
// trimmed and lower-cased, the value after it, trimmed; a later line wins.
// Lines without a colon are skipped.
using ReportFields = std::map<std::string, std::string, std::less<>>;
ReportFields reportFields(std::string_view report);

// Lenient reading of one proxy report ("Enabled: Yes", "Server: ...",
// "Port: ...", "Authenticated Proxy Enabled: 1"); never fails, missing values
// take defaults (authentication: unknown).
ProxyValues parseProxyReport(std::string_view report);

// A decimal integer as parseDecimal reads it; anything else reads as 0.
std::int64_t parsePort(std::string_view text);

}  // namespace corvane
