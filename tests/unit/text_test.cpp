#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "text/unicode.h"

namespace corvane::text {
namespace {

struct Utf8Case {
  const char* what;
  std::string bytes;
  bool valid;
};

TEST(TextTest, StrictUtf8) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ASCII", "status", true},
      {"NUL is a character", std::string("a\0b", 3), true},
      {"two-byte letter", "\xC3\xA9", true},
      {"three-byte sign", "\xE2\x82\xAC", true},
      {"four-byte emoji", "\xF0\x9F\x98\x80", true},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"first after surrogates", "\xEE\x80\x80", true},
      {"noncharacter U+FFFF", "\xEF\xBF\xBF", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"overlong slash in two bytes", "\xC0\xAF", false},
      {"overlong NUL in two bytes", "\xC0\x80", false},
      {"overlong U+007F", "\xC1\xBF", false},
      {"overlong in three bytes", "\xE0\x80\xAF", false},
      {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", false},
      {"overlong in four bytes", "\xF0\x80\x80\xAF", false},
      {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false},
      {"first high surrogate", "\xED\xA0\x80", false},
      {"last low surrogate", "\xED\xBF\xBF", false},
      {"surrogate pair encoded separately", "\xED\xA0\xBD\xED\xB8\x80", false},
      {"just above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte 0xF5", "\xF5\x80\x80\x80", false},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false},
      {"byte 0xFE", "\xFE", false},
      {"byte 0xFF", "\xFF", false},
      {"lone continuation byte", "\x80", false},
      {"continuation after ASCII", "a\xBF", false},
      {"two-byte form cut short", "\xC3", false},
      {"three-byte form cut short", "\xE2\x82", false},
      {"four-byte form cut short", "\xF0\x9F\x98", false},
      {"cut short before ASCII",
       "\xE2\x82"
       "a",
       false},
      {"valid text then a bad byte", "status\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
  }
}

TEST(TextTest, CharacterClasses) {
  for (const char32_t c : {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}) {
    EXPECT_TRUE(isLineBreak(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (const char32_t c : {0x09, 0x20, 0xA0, 0x0E, 0x1C, 0x2027, 0x202A}) {
    EXPECT_FALSE(isLineBreak(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Zs only: the tab is a control character, the line separator is Zl.
  for (const char32_t c : {0x20, 0xA0, 0x1680, 0x2003, 0x202F, 0x3000}) {
    EXPECT_TRUE(isSpaceSeparator(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(isSeparator(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (const char32_t c : {0x2028, 0x2029}) {
    EXPECT_FALSE(isSpaceSeparator(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(isSeparator(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (const char32_t c : {0x09, 0x0A, 0x85, 0x200B, 0x180E, 0xFEFF, 0x61}) {
    EXPECT_FALSE(isSeparator(c)) << std::hex << static_cast<unsigned>(c);
  }
}

// ASCII is answered without utf8proc's tables; every answer must be the one
// the tables give.
std::string viaTables(std::string_view text, bool lower) {
  const auto* in = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      lower ? utf8proc_map_custom(
                  in, size, &out, static_cast<utf8proc_option_t>(0),
                  [](utf8proc_int32_t c, void*) { return utf8proc_tolower(c); }, nullptr)
            : utf8proc_map(in, size, &out,
                           static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::string mapped(reinterpret_cast<const char*>(out), n < 0 ? 0 : static_cast<std::size_t>(n));
  std::free(out);
  return mapped;
}

TEST(TextTest, AsciiAnswersAreTheTables) {
  for (char32_t c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(::testing::Message() << "code point " << std::hex << static_cast<unsigned>(c));
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    EXPECT_EQ(isSpaceSeparator(c), category == UTF8PROC_CATEGORY_ZS);
    EXPECT_EQ(isSeparator(c), category == UTF8PROC_CATEGORY_ZS ||
                                  category == UTF8PROC_CATEGORY_ZL ||
                                  category == UTF8PROC_CATEGORY_ZP);
    EXPECT_EQ(isTerminalActive(c),
              category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF ||
                  category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP);
    // The character before every ASCII character, for composition.
    std::string pairs;
    for (int next = 0; next < 0x80; ++next)
      pairs += {static_cast<char>(c), static_cast<char>(next)};
    EXPECT_EQ(nfc(pairs), viaTables(pairs, false));
    EXPECT_EQ(lowercase(pairs), viaTables(pairs, true));
  }
}

bool isSeparatorOrA(char32_t c) {
  return isSeparator(c) || c == 'a';
}
bool dropsNothing(char32_t) {
  return false;
}
bool dropsEverything(char32_t) {
  return true;
}

struct TrimCase {
  std::string text;
  CodePointTest drop;
  std::string trimmed;
};

TEST(TextTest, Trim) {
  const TrimCase cases[] = {
      {"", &isSeparator, ""},
      {"word", &isSeparator, "word"},
      {"  word  ", &isSeparator, "word"},
      {"\xC2\xA0word\xE3\x80\x80", &isSeparator, "word"},      // NBSP, ideographic space
      {"\xE2\x80\xA8word\xE2\x80\xA9", &isSeparator, "word"},  // line, paragraph separator
      {" two  words ", &isSeparator, "two  words"},
      {"\xC3\xA9 ", &isSeparator, "\xC3\xA9"},  // multi-byte letter stays whole
      {" \xE2\x82\xAC", &isSeparator, "\xE2\x82\xAC"},
      {"\xE2\x80\x8Bword", &isSeparator, "\xE2\x80\x8Bword"},  // zero-width space is no separator
      {"   ", &isSeparator, ""},
      {"aa word a", &isSeparatorOrA, "word"},
      {" word ", &dropsNothing, " word "},
      {"\xF0\x9F\x98\x80word\xC3\xA9", &dropsEverything, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text, c.drop), c.trimmed) << "text: " << c.text;
  }
}

TEST(TextTest, TrimGivesAViewIntoItsInput) {
  const std::string text = "  word ";
  const std::string_view trimmed = trim(text, &isSeparator);
  EXPECT_EQ(trimmed.data(), text.data() + 2);
  EXPECT_EQ(trimmed.size(), 4u);
}

TEST(TextTest, Lowercase) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ENABLED", "enabled"},
      {"YeS", "yes"},
      {"Port: 80", "port: 80"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // ÄÖÜ
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
      {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
      {"Stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e"},  // ß stays
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
  };
  for (const auto& [text, lower] : cases) {
    EXPECT_EQ(lowercase(text), lower) << "text: " << text;
  }
}

TEST(TextTest, NfcMakesCanonicalEquivalentsEqual) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Wi-Fi", "Wi-Fi"},
      {"e\xCC\x81", "\xC3\xA9"},                     // e + acute -> é
      {"\xC3\xA9", "\xC3\xA9"},                      // already composed
      {"\xE2\x84\xAB", "\xC3\x85"},                  // Angstrom sign -> Å
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // Hangul jamo -> syllable
      {"a\xCC\x82\xCC\xA3", "\xE1\xBA\xAD"},         // marks in either order
      {"a\xCC\xA3\xCC\x82", "\xE1\xBA\xAD"},
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},  // ligature fi: only compatible
  };
  for (const auto& [text, composed] : cases) {
    EXPECT_EQ(nfc(text), composed) << "text: " << text;
  }
}

TEST(TextTest, GraphemeCount) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"Wi-Fi", 5},
      {"\xC3\xA9", 1},                   // é, two bytes
      {"e\xCC\x81", 1},                  // e + combining acute
      {"e\xCC\x81\xCC\xA3\xCC\x88", 1},  // several marks
      {"\xCC\x81", 1},                   // a mark on its own
      {"\r\n", 1},
      {"\n\r", 2},
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},                                  // flag DE
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},  // DE FR
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", 2},  // three regional indicators
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},  // thumbs up, skin tone
      {"a\xE2\x80\x8D"
       "b",
       2},                                          // ZWJ joins no letters
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},  // Hangul L V T
      {"x\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
       "y",
       3},
  };
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(graphemeCount(text), count) << "text: " << text;
  }
}

// Columns and the cut points that tables use: a cut never splits a
// user-perceived character, and wide characters count two columns.
TEST(TextTest, ColumnsAndPrefixes) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t columns;
    std::size_t width;      // a cut at this many columns
    std::size_t prefixLen;  // keeps this many bytes
  };
  const Case cases[] = {
      {"empty", "", 0, 0, 0},
      {"ASCII fits", "Wi-Fi", 5, 5, 5},
      {"ASCII cut", "Wi-Fi", 5, 2, 2},
      {"nothing fits", "Wi-Fi", 5, 0, 0},
      {"two-byte letter is one column", "caf\xC3\xA9", 4, 4, 5},
      {"combining mark stays with its letter", "e\xCC\x81x", 2, 1, 3},
      {"wide CJK is two columns", "\xE6\x97\xA5\xE6\x9C\xAC", 4, 3, 3},
      {"wide character not split at one column", "\xE6\x97\xA5", 2, 1, 0},
      {"emoji with skin tone kept whole", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDz", 5, 3, 0},
      {"flag is two columns, one character", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAz", 3, 2, 8},
      {"flag not split", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(columns(c.text), c.columns);
    EXPECT_EQ(prefixWithin(c.text, c.width), c.prefixLen);
    EXPECT_EQ(prefixWithin(c.text, c.columns), c.text.size());
  }
}

}  // namespace
}  // namespace corvane::text
