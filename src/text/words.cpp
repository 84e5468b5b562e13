#include "text/words.h"

#include "text/unicode.h"

namespace corvane::text {

std::string quotedName(std::string_view name) {
  return "\"" + escapeForTerminal(name, "\"\\") + "\"";
}

std::string cutName(std::string_view name) {
  constexpr std::string_view kCut = "...";
  std::string escaped = escapeForTerminal(name, "\"\\");
  if (escaped.size() > kMaxNameBytes) {
    // Escapes are ASCII, so a byte that is no UTF-8 continuation starts a
    // character, or an escape, which it is fine to cut through.
    std::size_t end = kMaxNameBytes - kCut.size();
    while (end > 0 && (static_cast<unsigned char>(escaped[end]) & 0xC0) == 0x80) --end;
    escaped.resize(end);
    escaped += kCut;
  }
  return "\"" + escaped + "\"";
}

std::string namesList(const std::vector<std::string>& names, std::size_t shown) {
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i)
    list += (i == 0 ? "" : ", ") + cutName(names[i]);
  if (names.size() > shown) list += " and " + std::to_string(names.size() - shown) + " more";
  return list;
}

std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

std::string countOf(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace corvane::text
