// Proxy reports come from a child process; the parser must take any text
// without failing, and can only hand back what the text contained.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "networksetup/auto_proxy.h"
#include "networksetup/report.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  // The command runner hands over only valid UTF-8.
  if (!corvane::text::isValidUtf8(report)) return 0;
  const corvane::ProxyValues values = corvane::parseProxyReport(report);

  if (report.find(values.server()) == std::string_view::npos) std::abort();
  if (!corvane::text::isValidUtf8(values.server())) std::abort();
  if (values.port() != 0) {
    std::string digits = std::to_string(values.port());
    if (digits.front() == '-') digits.erase(0, 1);
    if (report.find(digits) == std::string_view::npos) std::abort();
  }
  // The automatic settings' readers share the line reading; "on" needs its key.
  const std::string lower = corvane::text::lowercase(report);
  if (corvane::parseAutoProxyReport(report) && lower.find("enabled") == std::string::npos)
    std::abort();
  if (corvane::parseAutoDiscoveryReport(report) &&
      lower.find("auto proxy discovery") == std::string::npos)
    std::abort();
  return 0;
}
