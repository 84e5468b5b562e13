#include "networksetup/report.h"

#include <map>
#include <string>

#include "common/decimal.h"
#include "networksetup/lines.h"
#include "text/unicode.h"

namespace corvane {

std::int64_t parsePort(std::string_view text) {
  return parseDecimal(text).value_or(0);
}

ProxyValues parseProxyReport(std::string_view report) {
  std::map<std::string, std::string, std::less<>> table;
  for (const std::string_view line : splitLines(report)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Later lines win, as the tool's last word on a key is the one that holds.
    table.insert_or_assign(text::lowercase(trimBlanks(line.substr(0, colon))),
                           std::string(trimBlanks(line.substr(colon + 1))));
  }
  const auto value = [&table](std::string_view key) -> std::string_view {
    const auto found = table.find(key);
    return found == table.end() ? std::string_view() : std::string_view(found->second);
  };
  return ProxyValues(text::lowercase(value("enabled")) == "yes", std::string(value("server")),
                     parsePort(value("port")));
}

}  // namespace corvane
