#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode facilities on UTF-8 text, all backed by utf8proc. Functions other
// than isValidUtf8 and codePointAt expect valid UTF-8 (callers check at the
// edge).
namespace corvane::text {

// Strict UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The code point at bytes[i], i < bytes.size(), into `c`; returns its length
// in bytes, or a value below 1 where the bytes there are not valid UTF-8.
std::ptrdiff_t codePointAt(std::string_view bytes, std::size_t i, char32_t& c);

// U+000A..U+000D, U+0085, U+2028, U+2029: each ends a line on its own.
bool isLineBreak(char32_t c);
// General category Zs (space separators), e.g. U+0020 and U+00A0.
bool isSpaceSeparator(char32_t c);
// General category Z (Zs, Zl, Zp).
bool isSeparator(char32_t c);
// General category Cc: the C0 controls, DEL and the C1 controls.
bool isControl(char32_t c);

// A character a terminal may act on rather than show: controls (C0, DEL,
// C1, category Cc), format characters such as the bidirectional overrides
// (Cf), and the line and paragraph separators (Zl, Zp).
bool isTerminalActive(char32_t c);

// `utf8` with every character a terminal may act on, every byte that is not
// valid UTF-8, and the `extra` ASCII characters written as escapes: a C0
// control, DEL, an `extra` character or a stray byte as \xNN, any other as
// \u{NNNN} (at least four hexadecimal digits).
std::string escapeForTerminal(std::string_view utf8, std::string_view extra = {});

using CodePointTest = bool (*)(char32_t);
// Drops code points for which `drop` holds from both ends.
std::string_view trim(std::string_view utf8, CodePointTest drop);

// Number of extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view utf8);

// Terminal columns that `utf8` takes: the sum of each code point's width
// (0 for combining marks, 2 for East Asian wide characters and most emoji,
// else 1). A sequence that a terminal joins into one picture, such as a
// family emoji, counts wider than it shows. Expects no terminal-active
// characters (escape them first).
std::size_t columns(std::string_view utf8);
// Length in bytes of the longest start of `utf8` that ends between two
// user-perceived characters and takes at most `width` columns.
std::size_t prefixWithin(std::string_view utf8, std::size_t width);
// Canonical composition (NFC), for comparing under canonical equivalence.
std::string nfc(std::string_view utf8);
// Unicode default lower-case mapping, no locale.
std::string lowercase(std::string_view utf8);

}  // namespace corvane::text
