#include <gtest/gtest.h>
#include <utf8proc.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "text/unicode.h"

// Checks the character count used by the snapshot limits against every case of
// the Unicode Consortium's own grapheme cluster break test file.
namespace corvane::text {
namespace {

struct BreakCase {
  std::string utf8;
  std::size_t clusters = 0;
};

// One line reads like "÷ 0020 × 0308 ÷	# comment": code points in hex, "÷"
// where a cluster boundary is, "×" where none is.
bool parseLine(const std::string& line, BreakCase& out, std::string& error) {
  std::istringstream tokens(line.substr(0, line.find('#')));
  std::string token;
  std::size_t boundaries = 0;
  bool any = false;
  out = {};
  while (tokens >> token) {
    if (token == "\xC3\xB7") {  // ÷
      ++boundaries;
    } else if (token == "\xC3\x97") {  // ×
    } else {
      std::size_t used = 0;
      const unsigned long code = std::stoul(token, &used, 16);
      if (used != token.size() || !utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(code))) {
        error = "bad code point " + token;
        return false;
      }
      utf8proc_uint8_t bytes[4];
      const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code), bytes);
      out.utf8.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
      any = true;
    }
  }
  if (!any) return false;
  if (boundaries < 2) {
    error = "no boundaries at the ends";
    return false;
  }
  // The text begins and ends with a boundary; every other one starts a cluster.
  out.clusters = boundaries - 1;
  return true;
}

TEST(GraphemeBreakTest, EveryCaseOfTheUnicodeTestFile) {
  // The file comes with the system's Unicode data (Debian: unicode-data);
  // where there is none the test cannot run, which is not a failure.
  if (!std::filesystem::exists(CORVANE_GRAPHEME_BREAK_TEST)) {
    GTEST_SKIP() << "GraphemeBreakTest.txt not found (\"" << CORVANE_GRAPHEME_BREAK_TEST
                 << "\"); install the Unicode data files or set CORVANE_GRAPHEME_BREAK_TEST";
  }
  std::ifstream file(CORVANE_GRAPHEME_BREAK_TEST);
  ASSERT_TRUE(file.is_open()) << "cannot read " << CORVANE_GRAPHEME_BREAK_TEST;

  std::size_t checked = 0;
  std::size_t lineNumber = 0;
  std::ostringstream failures;
  bool failed = false;
  for (std::string line; std::getline(file, line);) {
    ++lineNumber;
    BreakCase c;
    std::string error;
    if (!parseLine(line, c, error)) {
      if (!error.empty()) {
        failed = true;
        failures << "\n  line " << lineNumber << ": " << error;
      }
      continue;
    }
    ++checked;
    const std::size_t counted = graphemeCount(c.utf8);
    if (counted != c.clusters) {
      failed = true;
      failures << "\n  line " << lineNumber << ": counted " << counted << ", expected "
               << c.clusters << ": " << line.substr(0, line.find('#'));
    }
  }
  EXPECT_FALSE(failed) << checked << " lines checked; mismatches:" << failures.str();
  EXPECT_GT(checked, 0u) << "no test line found in " << CORVANE_GRAPHEME_BREAK_TEST;
}

}  // namespace
}  // namespace corvane::text
