#include "text/unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace corvane::text {
namespace {

// ASCII, nearly all the tool ever prints, is answered without utf8proc's
// tables: they take over 300 KiB of the program, which are read into memory
// only as far as they are looked at, and a large enable would otherwise look
// at them for every line of every answer.
bool isAscii(char32_t c) {
  return c < 0x80;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char byte) { return isAscii(static_cast<unsigned char>(byte)); });
}

const utf8proc_uint8_t* bytesOf(std::string_view s) {
  return reinterpret_cast<const utf8proc_uint8_t*>(s.data());
}

// Decodes the code point at s[i], i < s.size(); returns its length, or -1
// when the bytes there are not valid UTF-8.
utf8proc_ssize_t decodeAt(std::string_view s, std::size_t i, utf8proc_int32_t& c) {
  // ASCII needs no decoder either: the tool's largest answers are read
  // three times each.
  const auto byte = static_cast<unsigned char>(s[i]);
  if (isAscii(byte)) {
    c = byte;
    return 1;
  }
  return utf8proc_iterate(bytesOf(s) + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
}

// Start of the code point that ends just before byte `end`.
std::size_t previousStart(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::string mapped(std::string_view utf8, int options) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(bytesOf(utf8), static_cast<utf8proc_ssize_t>(utf8.size()),
                                          &out, static_cast<utf8proc_option_t>(options));
  if (n < 0) return std::string(utf8);  // only reachable for invalid input
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

utf8proc_int32_t lowerCaseOf(utf8proc_int32_t c, void*) {
  return utf8proc_tolower(c);
}

}  // namespace

std::ptrdiff_t codePointAt(std::string_view bytes, std::size_t i, char32_t& c) {
  utf8proc_int32_t decoded = 0;
  const utf8proc_ssize_t n = decodeAt(bytes, i, decoded);
  c = static_cast<char32_t>(decoded);
  return n;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = decodeAt(bytes, i, c);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpaceSeparator(char32_t c) {
  if (isAscii(c)) return c == 0x20;  // ASCII's only space separator
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

bool isSeparator(char32_t c) {
  if (isAscii(c)) return c == 0x20;  // ASCII has no line or paragraph separator
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

bool isControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isTerminalActive(char32_t c) {
  if (isAscii(c)) return c < 0x20 || c == 0x7F;  // the controls; ASCII has no format character
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF ||
         category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

std::string escapeForTerminal(std::string_view utf8, std::string_view extra) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = decodeAt(utf8, i, c);
    char escaped[16];
    if (n <= 0 || c < 0x20 || c == 0x7f ||
        (c < 0x80 && extra.find(static_cast<char>(c)) != std::string_view::npos)) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(utf8[i]));
      out += escaped;
      ++i;
      continue;
    }
    const auto width = static_cast<std::size_t>(n);
    if (isTerminalActive(static_cast<char32_t>(c))) {
      std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(utf8.substr(i, width));
    }
    i += width;
  }
  return out;
}

std::string_view trim(std::string_view utf8, CodePointTest drop) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = decodeAt(utf8, begin, c);
    if (n <= 0 || !drop(static_cast<char32_t>(c))) break;
    begin += static_cast<std::size_t>(n);
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    const std::size_t start = previousStart(utf8, end);
    utf8proc_int32_t c;
    if (decodeAt(utf8.substr(0, end), start, c) <= 0 || !drop(static_cast<char32_t>(c))) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

std::size_t graphemeCount(std::string_view utf8) {
  std::size_t count = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = decodeAt(utf8, i, c);
    if (n <= 0) {  // not reached for valid input; count the stray byte on its own
      ++count;
      previous = -1;
      ++i;
      continue;
    }
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, c, &state)) ++count;
    previous = c;
    i += static_cast<std::size_t>(n);
  }
  return count;
}

namespace {

std::size_t widthOf(utf8proc_int32_t c) {
  const int width = utf8proc_charwidth(c);
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

}  // namespace

std::size_t columns(std::string_view utf8) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = decodeAt(utf8, i, c);
    if (n <= 0) {  // not reached for valid input; a stray byte as one column
      ++total;
      ++i;
      continue;
    }
    total += widthOf(c);
    i += static_cast<std::size_t>(n);
  }
  return total;
}

std::size_t prefixWithin(std::string_view utf8, std::size_t width) {
  std::size_t used = 0;
  std::size_t fits = 0;  // end of the longest whole-character start found to fit
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = decodeAt(utf8, i, c);
    const bool valid = n > 0;
    const bool starts =
        !valid || previous < 0 || utf8proc_grapheme_break_stateful(previous, c, &state);
    if (starts && i > 0) {
      if (used > width) return fits;
      fits = i;
    }
    used += valid ? widthOf(c) : 1;
    previous = valid ? c : -1;
    i += valid ? static_cast<std::size_t>(n) : 1;
  }
  return used <= width ? utf8.size() : fits;
}

std::string nfc(std::string_view utf8) {
  // No ASCII character decomposes, and none composes with another.
  if (isAscii(utf8)) return std::string(utf8);
  return mapped(utf8, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string lowercase(std::string_view utf8) {
  if (isAscii(utf8)) {  // only A to Z have lower-case mappings in ASCII
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map_custom(bytesOf(utf8), static_cast<utf8proc_ssize_t>(utf8.size()), &out,
                          static_cast<utf8proc_option_t>(0), &lowerCaseOf, nullptr);
  if (n < 0) return std::string(utf8);
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

}  // namespace corvane::text
