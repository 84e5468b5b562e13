#include "networksetup/lines.h"

#include "text/unicode.h"

namespace corvane {
namespace {

bool isBlank(char32_t c) {
  return c == 0x09 || text::isSpaceSeparator(c);
}
bool isBlankOrBreak(char32_t c) {
  return isBlank(c) || text::isLineBreak(c);
}

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::ptrdiff_t n = text::codePointAt(text, i, c);
    const std::size_t width = n > 0 ? static_cast<std::size_t>(n) : 1;
    if (n > 0 && text::isLineBreak(c)) {
      lines.push_back(text.substr(start, i - start));
      start = i + width;
    }
    i += width;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string_view trimBlanks(std::string_view line) {
  return text::trim(line, &isBlank);
}

std::string_view trimBlanksAndBreaks(std::string_view line) {
  return text::trim(line, &isBlankOrBreak);
}

}  // namespace corvane
