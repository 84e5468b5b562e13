#include "snapshot/json.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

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
//     members are ignored, and of two members of one name the later holds,
//     as in the library's own objects;
//   - types are exact: true or false for a flag, a string for a text, an
//     array of strings for the bypass list;
//   - a port is an integer as the helper writes it: no fraction or exponent,
//     nothing past the signed 64-bit range.
// The records are read straight from the library's parse events, without a
// JSON tree: the tree of the largest snapshot takes more memory than the
// snapshot itself. Each text is copied once from the parser's buffer, to its
// own length: that buffer grows by doubling, and would hold twice as much.

// A member as read so far; a later one of the same name takes its place.
template <typename T>
struct Seen {
  enum class State { absent, good, bad };
  State state = State::absent;
  T value{};

  void take(T v) {
    state = State::good;
    value = std::move(v);
  }
  void spoil() {
    state = State::bad;
    value = T{};
  }
  bool good() const { return state == State::good; }
  bool bad() const { return state == State::bad; }
};

struct ValuesSeen {
  Seen<bool> enabled;
  Seen<std::string> server;
  Seen<std::int64_t> port;
  Seen<bool> authenticated;
};

struct RecordSeen {
  Seen<std::string> name;
  Seen<ValuesSeen> web, secure, socks;
  Seen<std::vector<std::string>> bypass;
  Seen<bool> autoProxy, autoDiscovery;
};

[[noreturn]] void refuse(const std::string& why) {
  throw SnapshotFormatError(why);
}

std::string quoted(std::string_view key) {
  return "\"" + std::string(key) + "\"";
}

std::optional<bool> optional(const Seen<bool>& flag, std::string_view key) {
  if (flag.bad()) refuse("a record's " + quoted(key) + " is not true or false");
  if (!flag.good()) return std::nullopt;
  return flag.value;
}

ProxyValues valuesOf(Seen<ValuesSeen>& seen, ProxySnapshot::CodingKeys kind) {
  using Key = ProxyValues::CodingKeys;
  const std::string where = "a record's " + quoted(keyText(kind));
  if (!seen.good()) refuse(where + " is missing or not an object");
  ValuesSeen& values = seen.value;
  if (!values.enabled.good())
    refuse(where + " has no " + quoted(keyText(Key::enabled)) + " of true or false");
  if (!values.server.good()) refuse(where + " has no " + quoted(keyText(Key::server)) + " text");
  if (!values.port.good())
    refuse(where + " has no " + quoted(keyText(Key::port)) +
           " that is an integer in the signed 64-bit range");
  if (values.authenticated.bad())
    refuse(where + "'s " + quoted(keyText(Key::authenticated)) + " is not true or false");
  return ProxyValues(
      values.enabled.value, std::move(values.server.value), values.port.value,
      values.authenticated.good() ? std::optional(values.authenticated.value) : std::nullopt);
}

ProxySnapshot recordOf(RecordSeen& seen) {
  using Key = ProxySnapshot::CodingKeys;
  if (!seen.name.good())
    refuse("a record's " + quoted(keyText(Key::name)) + " is missing or not a text");
  ProxyValues web = valuesOf(seen.web, Key::web);
  ProxyValues secure = valuesOf(seen.secure, Key::secure);
  ProxyValues socks = valuesOf(seen.socks, Key::socks);
  if (!seen.bypass.good())
    refuse("a record's " + quoted(keyText(Key::bypass)) + " is missing or not a list of texts");
  return ProxySnapshot(std::move(seen.name.value), std::move(web), std::move(secure),
                       std::move(socks), std::move(seen.bypass.value),
                       optional(seen.autoProxy, keyText(Key::autoProxy)),
                       optional(seen.autoDiscovery, keyText(Key::autoDiscovery)));
}

// Takes the library's parse events in order and builds the records as they
// end. A value of the wrong type spoils its member; a container that is not
// read (an unknown member's, a spoiled one's) is skipped to its end.
class SnapshotReader {
 public:
  Snapshot take() {
    if (level_ != Level::done) refuse("the document is not an array");
    return std::move(snapshot_);
  }

  bool null() { return scalar(Scalar::other); }
  bool boolean(bool value) {
    flag_ = value;
    return scalar(Scalar::flag);
  }
  bool number_integer(json::number_integer_t value) {
    integer_ = value;
    return scalar(Scalar::integer);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    // The parser keeps every number that is not negative unsigned.
    if (value > std::uint64_t{std::numeric_limits<std::int64_t>::max()})
      return scalar(Scalar::other);
    integer_ = static_cast<std::int64_t>(value);
    return scalar(Scalar::integer);
  }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Scalar::other); }
  bool string(json::string_t& value) {
    text_ = &value;
    return scalar(Scalar::text);
  }
  bool binary(json::binary_t&) { return scalar(Scalar::other); }

  bool key(json::string_t& name) {
    if (skipping_ > 0) return true;
    if (level_ == Level::record) member_ = recordMember(name);
    if (level_ == Level::values) valuesMember_ = valuesMember(name);
    return true;
  }

  bool start_object(std::size_t) {
    if (skipping_ > 0) return nest();
    switch (level_) {
      case Level::top:
      case Level::done:
        refuse("the document is not an array");
      case Level::records:
        record_ = RecordSeen{};
        level_ = Level::record;
        return true;
      case Level::record:
        if (Seen<ValuesSeen>* kind = kindSeen()) {
          kind->take({});
          level_ = Level::values;
          return true;
        }
        break;
      case Level::values:
      case Level::bypass:
        break;
    }
    return spoilAndSkip();
  }

  bool end_object() {
    if (skipping_ > 0) return unnest();
    if (level_ == Level::record) {
      snapshot_.push_back(recordOf(record_));
      level_ = Level::records;
    } else {
      level_ = Level::record;  // the end of a proxy kind's values
    }
    return true;
  }

  bool start_array(std::size_t) {
    if (skipping_ > 0) return nest();
    switch (level_) {
      case Level::top:
        level_ = Level::records;
        return true;
      case Level::records:
        refuse("a record is not an object");
      case Level::record:
        if (member_ == Member::bypass) {
          record_.bypass.take({});
          level_ = Level::bypass;
          return true;
        }
        break;
      case Level::values:
      case Level::bypass:
      case Level::done:
        break;
    }
    return spoilAndSkip();
  }

  bool end_array() {
    if (skipping_ > 0) return unnest();
    level_ = level_ == Level::bypass ? Level::record : Level::done;
    return true;
  }

  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;  // the library's own words on bad syntax
  }

 private:
  enum class Level { top, records, record, values, bypass, done };
  enum class Member { name, web, secure, socks, bypass, autoProxy, autoDiscovery, unknown };
  enum class ValuesMember { enabled, server, port, authenticated, unknown };
  enum class Scalar { flag, integer, text, other };

  static Member recordMember(std::string_view name) {
    using Key = ProxySnapshot::CodingKeys;
    for (const auto& [key, member] :
         {std::pair{Key::name, Member::name}, std::pair{Key::web, Member::web},
          std::pair{Key::secure, Member::secure}, std::pair{Key::socks, Member::socks},
          std::pair{Key::bypass, Member::bypass}, std::pair{Key::autoProxy, Member::autoProxy},
          std::pair{Key::autoDiscovery, Member::autoDiscovery}}) {
      if (name == keyText(key)) return member;
    }
    return Member::unknown;
  }

  static ValuesMember valuesMember(std::string_view name) {
    using Key = ProxyValues::CodingKeys;
    for (const auto& [key, member] :
         {std::pair{Key::enabled, ValuesMember::enabled},
          std::pair{Key::server, ValuesMember::server}, std::pair{Key::port, ValuesMember::port},
          std::pair{Key::authenticated, ValuesMember::authenticated}}) {
      if (name == keyText(key)) return member;
    }
    return ValuesMember::unknown;
  }

  Seen<ValuesSeen>* kindSeen() {
    switch (member_) {
      case Member::web:
        return &record_.web;
      case Member::secure:
        return &record_.secure;
      case Member::socks:
        return &record_.socks;
      default:
        return nullptr;
    }
  }

  // A scalar value where the reader now stands.
  bool scalar(Scalar type) {
    if (skipping_ > 0) return true;
    switch (level_) {
      case Level::top:
      case Level::done:
        refuse("the document is not an array");
      case Level::records:
        refuse("a record is not an object");
      case Level::record:
        recordScalar(type);
        break;
      case Level::values:
        valuesScalar(type);
        break;
      case Level::bypass:
        if (type != Scalar::text) {
          record_.bypass.spoil();
        } else if (record_.bypass.good()) {
          record_.bypass.value.push_back(*text_);
        }
        break;
    }
    return true;
  }

  void recordScalar(Scalar type) {
    switch (member_) {
      case Member::name:
        takeText(record_.name, type);
        break;
      case Member::autoProxy:
        takeFlag(record_.autoProxy, type);
        break;
      case Member::autoDiscovery:
        takeFlag(record_.autoDiscovery, type);
        break;
      case Member::web:
      case Member::secure:
      case Member::socks:
        kindSeen()->spoil();
        break;
      case Member::bypass:
        record_.bypass.spoil();
        break;
      case Member::unknown:
        break;
    }
  }

  void valuesScalar(Scalar type) {
    ValuesSeen& values = kindSeen()->value;
    switch (valuesMember_) {
      case ValuesMember::enabled:
        takeFlag(values.enabled, type);
        break;
      case ValuesMember::server:
        takeText(values.server, type);
        break;
      case ValuesMember::port:
        if (type == Scalar::integer) {
          values.port.take(integer_);
        } else {
          values.port.spoil();
        }
        break;
      case ValuesMember::authenticated:
        takeFlag(values.authenticated, type);
        break;
      case ValuesMember::unknown:
        break;
    }
  }

  void takeFlag(Seen<bool>& seen, Scalar type) {
    if (type == Scalar::flag) {
      seen.take(flag_);
    } else {
      seen.spoil();
    }
  }

  void takeText(Seen<std::string>& seen, Scalar type) {
    if (type == Scalar::text) {
      seen.take(*text_);
    } else {
      seen.spoil();
    }
  }

  // A container where a scalar or nothing was wanted: its member, if known,
  // is spoiled, and the container is skipped.
  bool spoilAndSkip() {
    if (level_ == Level::record) {
      recordScalar(Scalar::other);
    } else if (level_ == Level::values) {
      valuesScalar(Scalar::other);
    } else if (level_ == Level::bypass) {
      record_.bypass.spoil();
    }
    skipping_ = 1;
    return true;
  }
  bool nest() {
    ++skipping_;
    return true;
  }
  bool unnest() {
    --skipping_;
    return true;
  }

  Level level_ = Level::top;
  Member member_ = Member::unknown;
  ValuesMember valuesMember_ = ValuesMember::unknown;
  std::size_t skipping_ = 0;  // depth inside a container being skipped
  RecordSeen record_;
  Snapshot snapshot_;
  // The scalar of the event at hand.
  bool flag_ = false;
  std::int64_t integer_ = 0;
  json::string_t* text_ = nullptr;
};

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
  SnapshotReader reader;
  json::sax_parse(bytes.begin(), bytes.end(), &reader);
  return reader.take();
}

}  // namespace corvane
