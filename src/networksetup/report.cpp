#include "networksetup/report.h"

#include <limits>
#include <string>

#include "networksetup/lines.h"
#include "text/unicode.h"

namespace corvane {

std::int64_t parsePort(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulate towards the sign so that INT64_MIN itself still fits.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    if (negative) {
      if (value < (kMin + digit) / 10) return 0;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return 0;
      value = value * 10 + digit;
    }
  }
  return value;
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
  return ProxyValues(text::lowercase(value("enabled")) == "yes", std::string(value("server")),
                     parsePort(value("port")));
}

}  // namespace corvane
