#include "daemon/request.h"

#include "text/unicode.h"

namespace corvane {
namespace {

// White space and newlines around a request word: category Z, the C0 breaks
// and tabs U+0009..U+000D, and NEL.
bool isRequestBlank(char32_t c) {
  return text::isSeparator(c) || (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

}  // namespace

std::optional<std::string> decodeRequest(std::string_view bytes) {
  if (!text::isValidUtf8(bytes)) return std::nullopt;
  return std::string(text::trim(bytes, &isRequestBlank));
}

}  // namespace corvane
