#include "networksetup/tool_error.h"

#include <initializer_list>

#include "networksetup/lines.h"

namespace corvane {
namespace {

// Whether `line` starts with `prefix` (lower case ASCII) in any letter case.
bool startsWithAnyCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool carriesToolError(std::string_view output) {
  if (output.find("is not a recognized network service") != std::string_view::npos) return true;
  for (const std::string_view line : splitLines(output)) {
    const std::string_view trimmed = trimBlanks(line);
    for (const std::string_view prefix : {"** error", "error:"}) {
      if (startsWithAnyCase(trimmed, prefix)) return true;
    }
  }
  return false;
}

}  // namespace corvane
