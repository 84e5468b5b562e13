#include "networksetup/tool_error.h"

#include "networksetup/lines.h"

namespace corvane {

bool carriesToolError(std::string_view output) {
  if (output.find("is not a recognized network service") != std::string_view::npos) return true;
  for (const std::string_view line : splitLines(output)) {
    if (trimBlanks(line).starts_with("** Error")) return true;
  }
  return false;
}

}  // namespace corvane
