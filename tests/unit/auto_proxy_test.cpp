#include "networksetup/auto_proxy.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

struct AutoCase {
  const char* label;
  std::string report;
  bool on;
};

// "-getautoproxyurl": only the Enabled line counts; the URL is never read.
const AutoCase kAutoProxyCases[] = {
    {"PAC on", "URL: http://wpad.corp.example/proxy.pac\nEnabled: Yes\n", true},
    {"PAC off, URL kept", "URL: http://wpad.corp.example/proxy.pac\nEnabled: No\n", false},
    {"never set", "URL: (null)\nEnabled: No\n", false},
    {"on without a URL", "URL: (null)\nEnabled: Yes\n", true},
    {"any letter case and blanks", "url:x\n\t ENABLED :\xC2\xA0yEs \r\n", true},
    {"on as the word", "Enabled: On", true},
    {"a URL holding the words does not count", "URL: http://yes.example/Enabled: Yes\n", false},
    {"later Enabled wins", "Enabled: Yes\nEnabled: No\n", false},
    {"other words are off", "Enabled: 1\nEnabled: true", false},
    {"Enabled key must be exact", "Auto Proxy Enabled: Yes\n", false},
    {"empty output", "", false},
    {"an error message", "** Error: The parameters were not valid.\n", false},
};

// "-getproxyautodiscovery".
const AutoCase kDiscoveryCases[] = {
    {"discovery on", "Auto Proxy Discovery: On\n", true},
    {"discovery off", "Auto Proxy Discovery: Off\n", false},
    {"any letter case, no blank", "auto proxy discovery:ON", true},
    {"yes as the word", "Auto Proxy Discovery: Yes", true},
    {"blanks around key and value", "  Auto Proxy Discovery\t:  On  \r\n", true},
    {"the key's inner blanks must match", "Auto  Proxy Discovery: On", false},
    {"the PAC report's Enabled is not this key", "Enabled: Yes\n", false},
    {"later line wins", "Auto Proxy Discovery: On\nAuto Proxy Discovery: Off", false},
    {"empty output", "", false},
};

TEST(AutoProxyReportTest, ReadsTheStateLeniently) {
  for (const AutoCase& c : kAutoProxyCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parseAutoProxyReport(c.report), c.on);
  }
}

TEST(AutoProxyReportTest, ReadsDiscoveryLeniently) {
  for (const AutoCase& c : kDiscoveryCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parseAutoDiscoveryReport(c.report), c.on);
  }
}

}  // namespace
}  // namespace corvane
