#include "networksetup/report.h"

#include <string>

#include "common/decimal.h"
#include "networksetup/lines.h"
#include "text/unicode.h"

namespace corvane {

std::int64_t parsePort(std::string_view text) {
  return parseDecimal(text).value_or(0);
}

ReportFields reportFields(std::string_view report) {
  ReportFields table;
  for (const std::string_view line : splitLines(report)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Later lines win, as the tool's last word on a key is the one that holds.
    table.insert_or_assign(text::lowercase(trimBlanks(line.substr(0, colon))),
                           std::string(trimBlanks(line.substr(colon + 1))));
  }
  return table;
}

ProxyValues parseProxyReport(std::string_view report) {
  const ReportFields table = reportFields(report);
  const auto value = [&table](std::string_view key) -> std::string_view {
    const auto found = table.find(key);
    return found == table.end() ? std::string_view() : std::string_view(found->second);
  };
  // Recorded only when the report has the line: its absence is "unknown".
  std::optional<bool> authenticated;
  if (table.contains("authenticated proxy enabled"))
    authenticated = parsePort(value("authenticated proxy enabled")) != 0;
  return ProxyValues(text::lowercase(value("enabled")) == "yes", std::string(value("server")),
                     parsePort(value("port")), authenticated);
}

}  // namespace corvane
