#include "daemon/request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

struct RequestCase {
  const char* what;
  std::string bytes;
  std::optional<std::string> text;
};

TEST(RequestTest, DecodesAndTrims) {
  const RequestCase cases[] = {
      {"bare word", "status", "status"},
      {"word and line feed", "status\n", "status"},
      {"CR LF and blanks", " \t enable\r\n", "enable"},
      {"vertical tab and form feed", "\v\frestore\v\f", "restore"},
      {"no-break spaces", "\xC2\xA0status\xC2\xA0", "status"},
      {"ideographic and em spaces", "\xE3\x80\x80status\xE2\x80\x83", "status"},
      {"line and paragraph separators", "\xE2\x80\xA8status\xE2\x80\xA9", "status"},
      {"next line", "\xC2\x85status\xC2\x85", "status"},
      {"inner blanks stay", "  sta tus ", "sta tus"},
      {"inner line feed stays", "\nsta\ntus\n", "sta\ntus"},
      {"only blanks and line feeds", "  \n \n\t ", ""},
      {"only separators", "\xC2\xA0\xE2\x80\xA8\xC2\x85", ""},
      {"empty", "", ""},
      {"letter case kept", " STATUS ", "STATUS"},
      {"non-ASCII word", " \xC3\xA9tat ", "\xC3\xA9tat"},
      {"zero-width space is not blank", "\xE2\x80\x8Bstatus", "\xE2\x80\x8Bstatus"},
      {"byte-order mark is not blank", "\xEF\xBB\xBFstatus", "\xEF\xBB\xBFstatus"},
      {"unit separator is not blank", "status\x1F", "status\x1F"},
      {"NUL is not blank", std::string("status\0", 7), std::string("status\0", 7)},
      {"byte 0xFF", "status\xFF", std::nullopt},
      {"lone 0xFF", "\xFF", std::nullopt},
      {"overlong encoding", "\xC0\xAFstatus", std::nullopt},
      {"surrogate", "status\xED\xA0\x80", std::nullopt},
      {"cut-short character", "status\xE2\x82", std::nullopt},
      {"cut-short separator after the word", "status\n\xE2\x80", std::nullopt},
      {"above U+10FFFF", "\xF4\x90\x80\x80status", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeRequest(c.bytes), c.text) << c.what;
  }
}

}  // namespace
}  // namespace corvane
