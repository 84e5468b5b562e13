#include "text/words.h"

#include "text/unicode.h"

namespace corvane::text {

std::string quotedName(std::string_view name) {
  return "\"" + escapeForTerminal(name, "\"\\") + "\"";
}

std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

std::string countOf(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace corvane::text
