#include "networksetup/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

namespace corvane {
namespace {

using Fields = std::tuple<bool, std::string, std::int64_t>;

Fields fieldsOf(const ProxyValues& values) {
  return {values.enabled(), values.server(), values.port()};
}

struct ReportCase {
  const char* label;
  std::string report;
  Fields expected;
};

const ReportCase kReportCases[] = {
    {"proxy on",
     "Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n",
     {true, "127.0.0.1", 7890}},
    {"never configured, blank after Server:",
     "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n",
     {false, "", 0}},
    {"never configured, nothing after Server:",
     "Enabled: No\nServer:\nPort: 0\nAuthenticated Proxy Enabled: 0\n",
     {false, "", 0}},
    {"CRLF line ends",
     "Enabled: Yes\r\nServer: proxy.example.com\r\nPort: 80\r\nAuthenticated Proxy Enabled: 0\r\n",
     {true, "proxy.example.com", 80}},
    {"keys in any case",
     "ENABLED: Yes\nserver: Proxy.Example.COM\npOrT: 8080",
     {true, "Proxy.Example.COM", 8080}},
    {"blanks, tabs and NBSP around keys and values",
     "  Enabled \t:\tYes  \n\tServer : host \n\xC2\xA0Port\xC2\xA0:\xE3\x80\x80 3128\xC2\xA0",
     {true, "host", 3128}},
    {"no blank after the colon", "Enabled:Yes\nServer:host\nPort:80", {true, "host", 80}},
    {"IPv6 server taken whole",
     "Enabled: Yes\nServer: fe80::1%en0\nPort: 8080",
     {true, "fe80::1%en0", 8080}},
    {"host:port server taken whole",
     "Server: proxy.local:3128\nPort: 3128",
     {false, "proxy.local:3128", 3128}},
    {"inner blanks of a value stay", "Server: my  proxy\tbox", {false, "my  proxy\tbox", 0}},
    {"Authenticated Proxy Enabled does not set enabled",
     "Authenticated Proxy Enabled: Yes\nServer: h\nPort: 1",
     {false, "h", 1}},
    {"Authenticated Proxy Enabled does not clear enabled",
     "Enabled: Yes\nAuthenticated Proxy Enabled: 0",
     {true, "", 0}},
    {"other keys ending in a known key are ignored",
     "Proxy Server: other\nRemote Port: 99\nServer: mine\nPort: 1",
     {false, "mine", 1}},
    {"later Port wins", "Port: 80\nPort: 8080", {false, "", 8080}},
    {"later Enabled wins", "Enabled: Yes\nEnabled: No", {false, "", 0}},
    {"later Enabled wins, other way", "Enabled: No\nenabled: YES", {true, "", 0}},
    {"later empty Server wins", "Server: a\nServer:", {false, "", 0}},
    {"later unreadable Port wins", "Port: 80\nPort: eighty", {false, "", 0}},
    {"lines without a colon are skipped",
     "Enabled Yes\nServer host\nPort 80\nEnabled: Yes\nnoise\n",
     {true, "", 0}},
    {"empty report", "", {false, "", 0}},
    {"only an error message",
     "Ethernet is not a recognized network service.\n** Error: The parameters were not valid.\n",
     {false, "", 0}},
    {"empty key is no known key", ": Yes\n:80", {false, "", 0}},
    {"port with a plus sign", "Port: +80", {false, "", 80}},
    {"port with inner blank", "Port: 8 0", {false, "", 0}},
    {"port with a decimal point", "Port: 80.0", {false, "", 0}},
};

TEST(ReportTest, ReportToValues) {
  for (const ReportCase& c : kReportCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(fieldsOf(parseProxyReport(c.report)), c.expected);
  }
}

TEST(ReportTest, AuthenticationIsKnownOnlyFromItsOwnLine) {
  const struct {
    const char* report;
    std::optional<bool> authenticated;
  } cases[] = {
      {"Enabled: Yes\nServer: h\nPort: 1\nAuthenticated Proxy Enabled: 1\n", true},
      {"Enabled: Yes\nServer: h\nPort: 1\nAuthenticated Proxy Enabled: 0\n", false},
      {"authenticated proxy enabled: 1", true},
      {"Authenticated Proxy Enabled: ", false},
      {"Enabled: Yes\nServer: h\nPort: 1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(parseProxyReport(c.report).authenticated(), c.authenticated);
  }
}

TEST(ReportTest, EnabledOnlyForYesInAnyCase) {
  const struct {
    const char* value;
    bool enabled;
  } cases[] = {
      {"Yes", true},   {"YES", true},     {"yes", true},      {"yEs", true},   {"No", false},
      {"no", false},   {"1", false},      {"true", false},    {"", false},     {"Y", false},
      {"yes.", false}, {"yes no", false}, {"\"Yes\"", false}, {"Ye s", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parseProxyReport(std::string("Enabled: ") + c.value + "\n").enabled(), c.enabled);
  }
}

struct PortCase {
  const char* text;
  std::int64_t port;
};

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

const PortCase kPortCases[] = {
    {"80", 80},
    {"+80", 80},
    {"-1", -1},
    {"0080", 80},
    {"0", 0},
    {"-0", 0},
    {"65536", 65536},
    {"000000000000000000000000080", 80},
    {"9223372036854775807", kInt64Max},
    {"-9223372036854775808", kInt64Min},
    {"-9223372036854775807", kInt64Min + 1},
    {"+9223372036854775807", kInt64Max},
    // Out of range: one beyond each end, twenty digits, and values that wrap to
    // something small in unsigned arithmetic.
    {"9223372036854775808", 0},
    {"-9223372036854775809", 0},
    {"12345678901234567890", 0},
    {"99999999999999999999", 0},
    {"18446744073709551616", 0},
    {"18446744073709551697", 0},
    {"-18446744073709551617", 0},
    // Not a decimal integer.
    {"", 0},
    {"+", 0},
    {"-", 0},
    {"+-1", 0},
    {"--1", 0},
    {"8-0", 0},
    {"80-", 0},
    {"80a", 0},
    {"a80", 0},
    {"8 0", 0},
    {" 80", 0},
    {"80.0", 0},
    {".5", 0},
    {"0x50", 0},
    {"1e3", 0},
    {"\xD9\xA8\xD9\xA0", 0},          // Arabic-Indic digits
    {"\xEF\xBC\x98\xEF\xBC\x90", 0},  // fullwidth digits
};

TEST(ReportTest, PortReading) {
  for (const PortCase& c : kPortCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(parsePort(c.text), c.port);
  }
}

TEST(ReportTest, PortValueIsTrimmedBeforeReading) {
  EXPECT_EQ(parseProxyReport("Port:\t +443 \t\r\n").port(), 443);
  EXPECT_EQ(parseProxyReport("Port: \xC2\xA0-1\xC2\xA0").port(), -1);
  EXPECT_EQ(parseProxyReport("Port: 9223372036854775807").port(), kInt64Max);
  EXPECT_EQ(parseProxyReport("Port: 9223372036854775808").port(), 0);
}

}  // namespace
}  // namespace corvane
