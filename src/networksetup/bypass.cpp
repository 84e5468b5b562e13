#include "networksetup/bypass.h"

#include "networksetup/lines.h"

namespace corvane {

std::vector<std::string> bypassList(std::string_view output) {
  // The tool's answer for a service without domains is a sentence, not a domain.
  constexpr std::string_view kNoDomains = "aren't any bypass domains";
  const std::vector<std::string_view> lines = splitLines(output);
  // Room for a domain a line at once: the list is kept as long as the snapshot is.
  std::vector<std::string> domains;
  domains.reserve(lines.size());
  for (const std::string_view raw : lines) {
    const std::string_view line = trimBlanksAndBreaks(raw);
    if (line.empty() || line.find(kNoDomains) != std::string_view::npos) continue;
    domains.emplace_back(line);
  }
  return domains;
}

}  // namespace corvane
