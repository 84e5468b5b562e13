#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "snapshot/records.h"

namespace corvane {

// Compact JSON, members in declaration order; every member always written but
// the optional autoProxy and autoDiscovery, written only when known.
std::string encodeSnapshot(const Snapshot& snapshot);

// The same bytes, handed to `put` in pieces of about 32 KiB, so that a large
// snapshot is never held whole as text; encodedSize counts them. Both throw
// (nlohmann::json::type_error) for a text that is not UTF-8, before any piece
// is handed over.
void encodeSnapshot(const Snapshot& snapshot, const std::function<void(std::string_view)>& put);
std::size_t encodedSize(const Snapshot& snapshot);

// Strict, all-or-nothing reading: exact types, every member present but the
// optional ones (which are booleans when present), unknown members ignored. Throws (nlohmann::json::exception) on the first broken rule.
Snapshot decodeSnapshot(std::string_view bytes);

}  // namespace corvane
