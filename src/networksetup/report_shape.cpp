#include "networksetup/report_shape.h"

#include <initializer_list>

#include "networksetup/bypass.h"
#include "networksetup/lines.h"
#include "networksetup/report.h"
#include "networksetup/tool_error.h"

namespace corvane {
namespace {

// The first of `keys` (lower case) that the report has no line for.
std::optional<std::string_view> missingKey(std::string_view output,
                                           std::initializer_list<std::string_view> keys) {
  const ReportFields fields = reportFields(output);
  for (const std::string_view key : keys) {
    if (!fields.contains(key)) return key;
  }
  return std::nullopt;
}

bool hasText(std::string_view output) {
  for (const std::string_view line : splitLines(output)) {
    if (!trimBlanksAndBreaks(line).empty()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> queryOutputFault(const ToolArgs& args, std::string_view output) {
  if (carriesToolError(output)) return "printed an error sentence";
  if (args.empty()) return std::nullopt;
  const std::string_view option = args.front();
  std::optional<std::string_view> missing;
  if (option == "-getwebproxy" || option == "-getsecurewebproxy" ||
      option == "-getsocksfirewallproxy") {
    missing = missingKey(output, {"enabled"});
  } else if (option == "-getautoproxyurl") {
    missing = missingKey(output, {"url", "enabled"});
  } else if (option == "-getproxyautodiscovery") {
    missing = missingKey(output, {"auto proxy discovery"});
  } else if (option == "-getproxybypassdomains") {
    if (!hasText(output)) return "printed nothing, not even its sentence for no bypass domains";
    return bypassListingFault(output);
  }
  if (missing) return "printed no report: it has no \"" + std::string(*missing) + ":\" line";
  return std::nullopt;
}

}  // namespace corvane
