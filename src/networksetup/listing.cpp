#include "networksetup/listing.h"

#include "common/failure.h"
#include "networksetup/lines.h"

namespace corvane {

std::vector<std::string> serviceNames(std::string_view output) {
  std::vector<std::string> names;
  for (const std::string_view raw : splitLines(output)) {
    const std::string_view line = trimBlanksAndBreaks(raw);
    // A disabled service is listed with a leading "*"; the header explains that mark.
    if (line.empty() || line.starts_with('*') || line.starts_with("An asterisk")) continue;
    if (names.size() == kMaxServices) throw HelperFailure::invalid;
    names.emplace_back(line);
  }
  if (names.empty()) throw HelperFailure::invalid;
  return names;
}

}  // namespace corvane
