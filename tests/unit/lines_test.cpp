#include "networksetup/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

using Lines = std::vector<std::string_view>;

const char* const kBreaks[] = {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

TEST(LinesTest, EveryBreakCharacterEndsALine) {
  for (const std::string breakChar : kBreaks) {
    const std::string text = "Wi-Fi" + breakChar + "USB LAN";
    EXPECT_EQ(splitLines(text), (Lines{"Wi-Fi", "USB LAN"}))
        << "break " << ::testing::PrintToString(breakChar);
    EXPECT_EQ(splitLines(breakChar), (Lines{"", ""}))
        << "break " << ::testing::PrintToString(breakChar);
  }
}

TEST(LinesTest, OtherCharactersDoNotBreak) {
  // Tab, NBSP, other C0 controls, U+2027, a character that shares bytes with
  // U+2028, and the last bytes of U+0085 and U+2028 standing alone.
  for (const std::string inner : {"\t", "\xC2\xA0", "\x0E", "\x1C", "\x1E", "\xE2\x80\xA7",
                                  "\xE2\x80\xAA", "\xC3\x85", "\x85", "\x80\xA8"}) {
    const std::string text = "a" + inner + "b";
    EXPECT_EQ(splitLines(text), (Lines{text})) << ::testing::PrintToString(inner);
  }
}

TEST(LinesTest, LinesAroundAndBetweenBreaks) {
  const std::pair<std::string, Lines> cases[] = {
      {"", {""}},
      {"one line", {"one line"}},
      {"a\r\nb", {"a", "", "b"}},
      {"a\r\n", {"a", "", ""}},
      {"\nfirst", {"", "first"}},
      {"last\n", {"last", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\nb\rc\xE2\x80\xA8"
       "d",
       {"a", "b", "c", "d"}},
      {"\xC3\xA9\xC2\x85\xC3\xA8", {"\xC3\xA9", "\xC3\xA8"}},
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(splitLines(text), lines) << ::testing::PrintToString(text);
  }
}

TEST(LinesTest, LinesAreViewsIntoTheText) {
  const std::string text = "ab\ncd";
  const Lines lines = splitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].data(), text.data());
  EXPECT_EQ(lines[1].data(), text.data() + 3);
}

struct TrimCase {
  std::string line;
  std::string blanks;        // trimBlanks
  std::string blanksBreaks;  // trimBlanksAndBreaks
};

TEST(LinesTest, Trims) {
  const TrimCase cases[] = {
      {"", "", ""},
      {" \tWi-Fi\t ", "Wi-Fi", "Wi-Fi"},
      {"  USB 10/100/1000 LAN ", "USB 10/100/1000 LAN", "USB 10/100/1000 LAN"},
      {"\xC2\xA0Wi-Fi\xE3\x80\x80", "Wi-Fi", "Wi-Fi"},  // NBSP, ideographic space
      {"Wi-Fi\r", "Wi-Fi\r", "Wi-Fi"},
      {"\xC2\x85Wi-Fi\xE2\x80\xA8", "\xC2\x85Wi-Fi\xE2\x80\xA8", "Wi-Fi"},
      {"\v\f Wi-Fi \n", "\v\f Wi-Fi \n", "Wi-Fi"},
      {" \r Wi-Fi", "\r Wi-Fi", "Wi-Fi"},
      {"\xE2\x80\x8BWi-Fi", "\xE2\x80\x8BWi-Fi", "\xE2\x80\x8BWi-Fi"},  // zero-width space stays
      {"\x1FWi-Fi", "\x1FWi-Fi", "\x1FWi-Fi"},
      {" \t\r\n ", "\r\n", ""},
      {"Port : 80", "Port : 80", "Port : 80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimBlanks(c.line), c.blanks) << ::testing::PrintToString(c.line);
    EXPECT_EQ(trimBlanksAndBreaks(c.line), c.blanksBreaks) << ::testing::PrintToString(c.line);
  }
}

}  // namespace
}  // namespace corvane
