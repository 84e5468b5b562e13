/*
 * Pins how text shown to people is worded: names come out quoted, with characters a terminal could
 * act on spelled as visible escapes, and nouns and pronouns agree with their count.
 */
#include "text/words.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::text {
namespace {

const std::string kComposed = "Caf\xC3\xA9";  // é as one code point

TEST(Words, NamesReachTheTerminalWithoutCharactersItActsOn) {
  const struct {
    const char* label;
    std::string name;
    std::string quoted;
  } rows[] = {
      {"plain", "Wi-Fi", "\"Wi-Fi\""},
      {"composed letters stay", kComposed, "\"" + kComposed + "\""},
      {"C0 escape sequence, quote, backslash", "a\x1b[2Jb\"\\", "\"a\\x1B[2Jb\\x22\\x5C\""},
      {"DEL", "a\x7f", "\"a\\x7F\""},
      {"C1 control sequence introducer U+009B", "a\u009B2Jb", "\"a\\u{009B}2Jb\""},
      {"right-to-left override U+202E", "Wi\u202EiF-", "\"Wi\\u{202E}iF-\""},
      {"zero width joiner U+200D (Cf)", "a\u200Db", "\"a\\u{200D}b\""},
      {"line separator U+2028", "a\u2028b", "\"a\\u{2028}b\""},
      {"tag character U+E0001 (Cf, outside the BMP)", "a\U000E0001", "\"a\\u{E0001}\""},
      {"a stray byte", "a\xff", "\"a\\xFF\""},
      {"emoji and accents stay", "Caf\u00e9 \U0001F600", "\"Caf\u00e9 \U0001F600\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(quotedName(row.name), row.quoted);
  }
}

TEST(Words, ANounIsCountedAndOneIsSingular) {
  EXPECT_EQ(countOf(1, "service"), "1 service");
  EXPECT_EQ(countOf(3, "service"), "3 services");
  // Zero takes the plural, so the singular hangs on a count of exactly one, not on a count below
  // two.
  EXPECT_EQ(countOf(0, "service"), "0 services");
  EXPECT_EQ(plural(1, "it", "them"), "it");
  EXPECT_EQ(plural(2, "it", "them"), "them");
  EXPECT_EQ(plural(0, "it", "them"), "them");
}

}  // namespace
}  // namespace corvane::text
