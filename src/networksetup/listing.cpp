#include "networksetup/listing.h"

#include "common/failure.h"
#include "networksetup/lines.h"
#include "networksetup/tool_error.h"

namespace corvane {
namespace {

constexpr char kDisabledMark = '*';
constexpr std::string_view kHeader = "An asterisk";  // how the tool's header line starts

// Every line that names a service, trimmed; the header explains the mark.
template <typename Take>
void eachServiceLine(std::string_view output, Take take) {
  for (const std::string_view raw : splitLines(output)) {
    const std::string_view line = trimBlanksAndBreaks(raw);
    if (line.empty() || line.starts_with(kHeader)) continue;
    take(line);
  }
}

}  // namespace

std::vector<std::string> serviceNames(std::string_view output) {
  std::vector<std::string> names;
  eachServiceLine(output, [&names](std::string_view line) {
    if (line.starts_with(kDisabledMark)) return;
    names.emplace_back(line);
  });
  if (names.empty()) throw HelperFailure::invalid("the service listing names no enabled service");
  return names;
}

bool startsWithListingHeader(std::string_view output) {
  for (const std::string_view raw : splitLines(output)) {
    const std::string_view line = trimBlanksAndBreaks(raw);
    if (!line.empty()) return line.starts_with(kHeader);
  }
  return false;
}

std::optional<std::string> notAListing(std::string_view output) {
  const char* why = nullptr;
  if (!startsWithListingHeader(output)) {
    why = "it does not start with the tool's header line";
  } else if (listedServices(output).empty()) {
    why = "it names no service at all";
  } else if (carriesToolError(output)) {
    why = "it carries the tool's error sentence";
  }
  if (why == nullptr) return std::nullopt;
  return "the service listing is not one as the tool prints it (" + std::string(why) +
         "); no record is judged gone on its word";
}

std::vector<ListedService> listedServices(std::string_view output) {
  std::vector<ListedService> services;
  eachServiceLine(output, [&services](std::string_view line) {
    const bool disabled = line.starts_with(kDisabledMark);
    services.push_back({std::string(disabled ? line.substr(1) : line), disabled});
  });
  return services;
}

}  // namespace corvane
