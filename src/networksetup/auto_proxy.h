#pragma once

#include <string_view>

// Lenient readings of the two automatic proxy reports, in the manner of the
// proxy report: key lines in any letter case, "yes" or "on" (any case) for a
// setting that is on; anything else, a missing key included, reads as off.
namespace corvane {

// "-getautoproxyurl" prints "URL: <url or (null)>" and "Enabled: Yes|No".
// Only the state is read: the URL is never needed, as it is never written.
bool parseAutoProxyReport(std::string_view report);

// "-getproxyautodiscovery" prints "Auto Proxy Discovery: On|Off".
bool parseAutoDiscoveryReport(std::string_view report);

}  // namespace corvane
