#include "snapshot/json.h"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace corvane {
namespace {

using nlohmann::json;
// Keeps members in the order they are added: the file lists them in
// declaration order, never sorted.
using ordered = nlohmann::ordered_json;

std::string keyString(ProxyValues::CodingKeys key) {
  return std::string(keyText(key));
}
std::string keyString(ProxySnapshot::CodingKeys key) {
  return std::string(keyText(key));
}

ordered encodeValues(const ProxyValues& values) {
  ordered out = ordered::object();
  out[keyString(ProxyValues::CodingKeys::enabled)] = values.enabled();
  out[keyString(ProxyValues::CodingKeys::server)] = values.server();
  out[keyString(ProxyValues::CodingKeys::port)] = values.port();
  return out;
}

ordered encodeRecord(const ProxySnapshot& record) {
  ordered out = ordered::object();
  out[keyString(ProxySnapshot::CodingKeys::name)] = record.name();
  out[keyString(ProxySnapshot::CodingKeys::web)] = encodeValues(record.web());
  out[keyString(ProxySnapshot::CodingKeys::secure)] = encodeValues(record.secure());
  out[keyString(ProxySnapshot::CodingKeys::socks)] = encodeValues(record.socks());
  ordered bypass = ordered::array();
  for (const auto& entry : record.bypass()) bypass.push_back(entry);
  out[keyString(ProxySnapshot::CodingKeys::bypass)] = std::move(bypass);
  return out;
}

[[noreturn]] void refuseType(const json& value, const char* wanted) {
  throw json::type_error::create(
      302, std::string("type must be ") + wanted + ", but is " + value.type_name(), &value);
}

[[noreturn]] void refuseMissing(std::string_view key) {
  throw json::out_of_range::create(403, "key '" + std::string(key) + "' not found", nullptr);
}

const json& readObject(const json& value) {
  if (!value.is_object()) refuseType(value, "object");
  return value;
}

const json& readArray(const json& value) {
  if (!value.is_array()) refuseType(value, "array");
  return value;
}

bool readBoolean(const json& value) {
  if (!value.is_boolean()) refuseType(value, "boolean");
  return value.get<bool>();
}

std::string readString(const json& value) {
  if (!value.is_string()) refuseType(value, "string");
  return value.get<std::string>();
}

// Only integers as the helper writes them: no fraction or exponent, nothing
// past the signed 64-bit range (the parser keeps large positives unsigned).
std::int64_t readInteger(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto magnitude = value.get<std::uint64_t>();
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw json::out_of_range::create(406, "number does not fit a signed 64-bit integer", &value);
    }
    return static_cast<std::int64_t>(magnitude);
  }
  refuseType(value, "integer number");
}

// Collects the members whose keys belong to the key set; others are dropped.
// Every key of the set must be present: none has a default.
template <typename Key, std::size_t N, typename Match>
std::array<const json*, N> members(const json& value, Match match) {
  std::array<const json*, N> found{};
  for (const auto& [text, member] : readObject(value).items()) {
    if (const std::optional<Key> key = match(text)) found[static_cast<std::size_t>(*key)] = &member;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (found[i] == nullptr) refuseMissing(keyText(static_cast<Key>(i)));
  }
  return found;
}

ProxyValues decodeValues(const json& value) {
  using Key = ProxyValues::CodingKeys;
  const auto m = members<Key, 3>(value, &proxyValuesKey);
  return ProxyValues(readBoolean(*m[static_cast<std::size_t>(Key::enabled)]),
                     readString(*m[static_cast<std::size_t>(Key::server)]),
                     readInteger(*m[static_cast<std::size_t>(Key::port)]));
}

ProxySnapshot decodeRecord(const json& value) {
  using Key = ProxySnapshot::CodingKeys;
  const auto m = members<Key, 5>(value, &proxySnapshotKey);
  std::vector<std::string> bypass;
  for (const auto& entry : readArray(*m[static_cast<std::size_t>(Key::bypass)])) {
    bypass.push_back(readString(entry));
  }
  return ProxySnapshot(readString(*m[static_cast<std::size_t>(Key::name)]),
                       decodeValues(*m[static_cast<std::size_t>(Key::web)]),
                       decodeValues(*m[static_cast<std::size_t>(Key::secure)]),
                       decodeValues(*m[static_cast<std::size_t>(Key::socks)]), std::move(bypass));
}

}  // namespace

std::string encodeSnapshot(const Snapshot& snapshot) {
  ordered document = ordered::array();
  for (const auto& record : snapshot) document.push_back(encodeRecord(record));
  return document.dump();
}

Snapshot decodeSnapshot(std::string_view bytes) {
  const json document = json::parse(bytes);
  Snapshot snapshot;
  for (const auto& element : readArray(document)) snapshot.push_back(decodeRecord(element));
  return snapshot;
}

}  // namespace corvane
