#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "records/records.h"

namespace corvane {

// A snapshot that breaks a rule of the file's form, said in plain words. The
// JSON library's own exceptions report bad syntax and wrong types.
class SnapshotFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compact JSON, members in declaration order; every member always written but
// the optional autoProxy and autoDiscovery, written only when known.
std::string encodeSnapshot(const Snapshot& snapshot);

// The same bytes, handed to `put` in pieces of about 32 KiB, so that a large
// snapshot is never held whole as text; encodedSize counts them. Both throw
// SnapshotFormatError for a text that is not UTF-8, before any piece is
// handed over.
void encodeSnapshot(const Snapshot& snapshot, const std::function<void(std::string_view)>& put);
std::size_t encodedSize(const Snapshot& snapshot);

// Strict, all-or-nothing reading (the rules are listed in json.cpp): exact
// types, every member present but the optional ones (booleans when present),
// unknown members ignored. Throws on the first
// broken rule: SnapshotFormatError or nlohmann::json::exception.
Snapshot decodeSnapshot(std::string_view bytes);

}  // namespace corvane
