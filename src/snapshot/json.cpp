#include "snapshot/json.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "text/unicode.h"

namespace corvane {
namespace {

using nlohmann::json;

// The writer produces the compact form directly, without a JSON tree: the
// largest snapshot is close to a megabyte, and a tree of it would cost the
// helper more than the snapshot itself. Its bytes are exactly those of a
// compact dump of the same members in the same order.

// Counts the bytes a write would produce, so the text is allocated once.
struct Counter {
  std::size_t size = 0;
  void put(char) { ++size; }
  void put(std::string_view text) { size += text.size(); }
};

struct Appender {
  std::string& out;
  void put(char c) { out.push_back(c); }
  void put(std::string_view text) { out.append(text); }
};

// Gathers small writes into pieces for a sink.
class Chunker {
 public:
  explicit Chunker(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    buffer_.reserve(kPiece + 1024);
  }
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kPiece) flush();
  }
  void put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kPiece) flush();
  }
  void flush() {
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 32 * 1024;
  const std::function<void(std::string_view)>& sink_;
  std::string buffer_;
};

// Whether a byte must be written escaped: a quote, a backslash or a control
// character. Everything else, non-ASCII included, is written as itself.
bool needsEscape(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

template <typename Out>
void putString(Out& out, std::string_view text) {
  out.put('"');
  for (std::size_t i = 0; i < text.size();) {
    // The run up to the next byte to escape goes out in one piece.
    std::size_t end = i;
    while (end < text.size() && !needsEscape(text[end])) ++end;
    if (end > i) out.put(text.substr(i, end - i));
    if (end == text.size()) break;
    const char c = text[end];
    switch (c) {
      case '"':
        out.put("\\\"");
        break;
      case '\\':
        out.put("\\\\");
        break;
      case '\b':
        out.put("\\b");
        break;
      case '\f':
        out.put("\\f");
        break;
      case '\n':
        out.put("\\n");
        break;
      case '\r':
        out.put("\\r");
        break;
      case '\t':
        out.put("\\t");
        break;
      default: {
        // Other control characters as \u00XX, lower-case hexadecimal.
        constexpr std::string_view kHex = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
        out.put(std::string_view(escaped, sizeof escaped));
      }
    }
    i = end + 1;
  }
  out.put('"');
}

template <typename Out>
void putKey(Out& out, std::string_view key) {
  putString(out, key);
  out.put(':');
}

template <typename Out>
void putValues(Out& out, const ProxyValues& values) {
  using Key = ProxyValues::CodingKeys;
  out.put('{');
  putKey(out, keyText(Key::enabled));
  out.put(values.enabled() ? "true" : "false");
  out.put(',');
  putKey(out, keyText(Key::server));
  putString(out, values.server());
  out.put(',');
  putKey(out, keyText(Key::port));
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, values.port()).ptr;
  out.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  if (const auto authenticated = values.authenticated()) {  // written only when known
    out.put(',');
    putKey(out, keyText(Key::authenticated));
    out.put(*authenticated ? "true" : "false");
  }
  out.put('}');
}

template <typename Out>
void putSnapshot(Out& out, const Snapshot& snapshot) {
  using Key = ProxySnapshot::CodingKeys;
  out.put('[');
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const ProxySnapshot& record = snapshot[i];
    if (i > 0) out.put(',');
    out.put('{');
    putKey(out, keyText(Key::name));
    putString(out, record.name());
    for (const auto& [key, values] :
         {std::pair{Key::web, &record.web()}, std::pair{Key::secure, &record.secure()},
          std::pair{Key::socks, &record.socks()}}) {
      out.put(',');
      putKey(out, keyText(key));
      putValues(out, *values);
    }
    out.put(',');
    putKey(out, keyText(Key::bypass));
    out.put('[');
    for (std::size_t j = 0; j < record.bypass().size(); ++j) {
      if (j > 0) out.put(',');
      putString(out, record.bypass()[j]);
    }
    out.put(']');
    // Written only when known: a record read from an older file has neither.
    for (const auto& [key, on] : {std::pair{Key::autoProxy, record.autoProxy()},
                                  std::pair{Key::autoDiscovery, record.autoDiscovery()}}) {
      if (!on) continue;
      out.put(',');
      putKey(out, keyText(key));
      out.put(*on ? "true" : "false");
    }
    out.put('}');
  }
  out.put(']');
}

// JSON texts are UTF-8: a text that is not is refused, as a JSON writer does.
void requireUtf8(std::string_view text) {
  if (!text::isValidUtf8(text)) throw SnapshotFormatError("a text is not valid UTF-8");
}

void requireUtf8(const Snapshot& snapshot) {
  for (const auto& record : snapshot) {
    requireUtf8(record.name());
    for (const ProxyValues* values : {&record.web(), &record.secure(), &record.socks()})
      requireUtf8(values->server());
    for (const auto& entry : record.bypass()) requireUtf8(entry);
  }
}

// The reading rules, all or nothing:
//   - the document is an array of records; a record and its three proxy
//     values are objects;
//   - every member is present, none has a default, but for autoProxy and
//     autoDiscovery, which may be missing (unknown, not false); unknown
//     members are ignored;
//   - types are exact: true or false for a flag, a string for a text, an
//     array of strings for the bypass list;
//   - a port is an integer as the helper writes it: no fraction or exponent,
//     nothing past the signed 64-bit range.
// The library's typed access (at, get) holds objects, members and exact
// types to these rules; only the top-level array and the port need words of
// their own, as the library would iterate an object's values as an array's
// and convert a fraction or a flag to an integer.

const json& member(const json& object, auto key) {
  return object.at(std::string(keyText(key)));
}

std::int64_t readPort(const json& value) {
  // The parser keeps a large positive number unsigned.
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() &&
       value.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})) {
    throw SnapshotFormatError("a port is not an integer in the signed 64-bit range");
  }
  return value.get<std::int64_t>();
}

// An optional member: nothing when absent, otherwise true or false.
std::optional<bool> optionalFlag(const json& object, auto key) {
  const auto found = object.find(std::string(keyText(key)));
  if (found == object.end()) return std::nullopt;
  return found->get<bool>();
}

ProxyValues decodeValues(const json& value) {
  using Key = ProxyValues::CodingKeys;
  return ProxyValues(member(value, Key::enabled).get<bool>(),
                     member(value, Key::server).get<std::string>(),
                     readPort(member(value, Key::port)), optionalFlag(value, Key::authenticated));
}

ProxySnapshot decodeRecord(const json& value) {
  using Key = ProxySnapshot::CodingKeys;
  return ProxySnapshot(member(value, Key::name).get<std::string>(),
                       decodeValues(member(value, Key::web)),
                       decodeValues(member(value, Key::secure)),
                       decodeValues(member(value, Key::socks)),
                       member(value, Key::bypass).get<std::vector<std::string>>(),
                       optionalFlag(value, Key::autoProxy), optionalFlag(value, Key::autoDiscovery));
}

}  // namespace

std::size_t encodedSize(const Snapshot& snapshot) {
  requireUtf8(snapshot);
  Counter counter;
  putSnapshot(counter, snapshot);
  return counter.size;
}

std::string encodeSnapshot(const Snapshot& snapshot) {
  std::string bytes;
  bytes.reserve(encodedSize(snapshot));
  Appender appender{bytes};
  putSnapshot(appender, snapshot);
  return bytes;
}

void encodeSnapshot(const Snapshot& snapshot, const std::function<void(std::string_view)>& put) {
  requireUtf8(snapshot);
  Chunker chunker(put);
  putSnapshot(chunker, snapshot);
  chunker.flush();
}

Snapshot decodeSnapshot(std::string_view bytes) {
  const json document = json::parse(bytes);
  if (!document.is_array()) throw SnapshotFormatError("the document is not an array");
  Snapshot snapshot;
  for (const auto& element : document) snapshot.push_back(decodeRecord(element));
  return snapshot;
}

}  // namespace corvane
