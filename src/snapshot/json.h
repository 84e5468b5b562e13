#pragma once

#include <string>
#include <string_view>

#include "snapshot/records.h"

namespace corvane {

// Compact JSON, every member always written, members in declaration order.
std::string encodeSnapshot(const Snapshot& snapshot);

// Strict, all-or-nothing reading: exact types, every member present, unknown
// members ignored. Throws (nlohmann::json::exception) on the first broken rule.
Snapshot decodeSnapshot(std::string_view bytes);

}  // namespace corvane
