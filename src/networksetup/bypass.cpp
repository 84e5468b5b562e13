#include "networksetup/bypass.h"

#include "networksetup/lines.h"
#include "text/unicode.h"

namespace corvane {
namespace {

// The tool's answer for a service without domains is a sentence, not a domain.
constexpr std::string_view kNoDomains = "aren't any bypass domains";

// A line that is no domain: blank, or the sentence for none.
bool dropped(std::string_view line) {
  return line.empty() || line.find(kNoDomains) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> bypassList(std::string_view output) {
  const std::vector<std::string_view> lines = splitLines(output);
  // Room for a domain a line at once: the list is kept as long as the snapshot is.
  std::vector<std::string> domains;
  domains.reserve(lines.size());
  for (const std::string_view raw : lines) {
    const std::string_view line = trimBlanksAndBreaks(raw);
    if (!dropped(line)) domains.emplace_back(line);
  }
  return domains;
}

std::optional<std::string> bypassListingFault(std::string_view output) {
  const std::vector<std::string_view> lines = splitLines(output);
  for (std::size_t number = 0; number < lines.size(); ++number) {
    const std::string_view line = trimBlanksAndBreaks(lines[number]);
    if (dropped(line)) continue;
    for (std::size_t i = 0; i < line.size();) {
      char32_t c = 0;
      const std::ptrdiff_t width = text::codePointAt(line, i, c);
      const char* holds = c == 0x09 || text::isSpaceSeparator(c) ? "a blank"
                          : text::isControl(c)                   ? "a control character"
                                                                 : nullptr;
      if (holds != nullptr)
        return "printed a line that is no bypass domain: line " + std::to_string(number + 1) +
               " holds " + holds;
      i += width > 0 ? static_cast<std::size_t>(width) : 1;
    }
  }
  return std::nullopt;
}

}  // namespace corvane
