#include "networksetup/auto_proxy.h"

#include "networksetup/report.h"
#include "text/unicode.h"

namespace corvane {
namespace {

bool isOn(std::string_view report, std::string_view key) {
  const ReportFields fields = reportFields(report);
  const auto found = fields.find(key);
  if (found == fields.end()) return false;
  const std::string word = text::lowercase(found->second);
  return word == "yes" || word == "on";
}

}  // namespace

bool parseAutoProxyReport(std::string_view report) {
  return isOn(report, "enabled");
}

bool parseAutoDiscoveryReport(std::string_view report) {
  return isOn(report, "auto proxy discovery");
}

}  // namespace corvane
