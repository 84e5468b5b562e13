#include "switching/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Runs = std::vector<ToolArgs>;

const ProxyValues kUnset(false, "", 0);

ProxySnapshot plainRecord(const std::string& name) {
  return ProxySnapshot(name, kUnset, kUnset, kUnset, {});
}

Runs localRunsFor(const std::string& s) {
  return {
      {"-setwebproxy", s, "127.0.0.1", "7897"},
      {"-setwebproxystate", s, "on"},
      {"-setsecurewebproxy", s, "127.0.0.1", "7897"},
      {"-setsecurewebproxystate", s, "on"},
      {"-setsocksfirewallproxy", s, "127.0.0.1", "7897"},
      {"-setsocksfirewallproxystate", s, "on"},
      {"-setproxybypassdomains", s, "localhost", "127.0.0.1", "*.local"},
  };
}

TEST(CommandsTest, ActivationPointsEveryRecordAtTheLocalProxyInOrder) {
  // A service with proxies and domains of its own is pointed at the local
  // endpoint like any other, and its bypass list is replaced, not extended.
  const ProxySnapshot configured("Wi-Fi", ProxyValues(true, "proxy.example.com", 8080),
                                 ProxyValues(false, "secure.example.com", 443),
                                 ProxyValues(true, "socks.example.com", 1080),
                                 {"*.corp", "10.0.0.0/8"});
  Runs expected = localRunsFor("Wi-Fi");
  const Runs second = localRunsFor("USB 10/100/1000 LAN");
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(activationRuns({configured, plainRecord("USB 10/100/1000 LAN")}), expected);
}

TEST(CommandsTest, EmptySnapshotGivesNoRuns) {
  EXPECT_EQ(activationRuns({}), Runs{});
  EXPECT_EQ(restorationRuns({}), Runs{});
}

struct RestoreCase {
  const char* label;
  ProxySnapshot record;
  Runs runs;
};

const std::string kS = "Thunderbolt Bridge";

const RestoreCase kRestoreCases[] = {
    {"all three kinds with server and port",
     ProxySnapshot(kS, ProxyValues(true, "Proxy.Example.com", 8080),
                   ProxyValues(false, "fe80::1", 443), ProxyValues(true, "socks.local:9", 1080),
                   {"*.local", "169.254/16"}),
     {
         {"-setwebproxy", kS, "Proxy.Example.com", "8080"},
         {"-setwebproxystate", kS, "on"},
         {"-setsecurewebproxy", kS, "fe80::1", "443"},
         {"-setsecurewebproxystate", kS, "off"},
         {"-setsocksfirewallproxy", kS, "socks.local:9", "1080"},
         {"-setsocksfirewallproxystate", kS, "on"},
         {"-setproxybypassdomains", kS, "*.local", "169.254/16"},
     }},
    {"no kind with a server: state runs only, after enabled",
     ProxySnapshot(kS, ProxyValues(false, "", 0), ProxyValues(true, "", 0),
                   ProxyValues(false, "", 0), {}),
     {
         {"-setwebproxystate", kS, "off"},
         {"-setsecurewebproxystate", kS, "on"},
         {"-setsocksfirewallproxystate", kS, "off"},
         {"-setproxybypassdomains", kS, "Empty"},
     }},
    {"server with port 0 or below gets only its state",
     ProxySnapshot(kS, ProxyValues(true, "proxy.example.com", 0),
                   ProxyValues(false, "proxy.example.com", -1), ProxyValues(true, "h", 1), {}),
     {
         {"-setwebproxystate", kS, "on"},
         {"-setsecurewebproxystate", kS, "off"},
         {"-setsocksfirewallproxy", kS, "h", "1"},
         {"-setsocksfirewallproxystate", kS, "on"},
         {"-setproxybypassdomains", kS, "Empty"},
     }},
    {"empty server with a port gets only its state",
     ProxySnapshot(kS, ProxyValues(true, "", 8080), ProxyValues(false, "s", 65535),
                   ProxyValues(false, "", 1080), {"example.com"}),
     {
         {"-setwebproxystate", kS, "on"},
         {"-setsecurewebproxy", kS, "s", "65535"},
         {"-setsecurewebproxystate", kS, "off"},
         {"-setsocksfirewallproxystate", kS, "off"},
         {"-setproxybypassdomains", kS, "example.com"},
     }},
    {"three entries in saved order, each its own argument",
     ProxySnapshot(kS, kUnset, kUnset, kUnset, {"z.example.com", "my host", "*.local"}),
     {
         {"-setwebproxystate", kS, "off"},
         {"-setsecurewebproxystate", kS, "off"},
         {"-setsocksfirewallproxystate", kS, "off"},
         {"-setproxybypassdomains", kS, "z.example.com", "my host", "*.local"},
     }},
    {"empty entries are passed on as they are",
     ProxySnapshot(kS, kUnset, kUnset, kUnset, {""}),
     {
         {"-setwebproxystate", kS, "off"},
         {"-setsecurewebproxystate", kS, "off"},
         {"-setsocksfirewallproxystate", kS, "off"},
         {"-setproxybypassdomains", kS, ""},
     }},
};

TEST(CommandsTest, RestorationOfOneRecord) {
  for (const RestoreCase& c : kRestoreCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(restorationRuns({c.record}), c.runs);
  }
}

TEST(CommandsTest, RestorationGoesRecordByRecord) {
  const ProxySnapshot first("Wi-Fi", ProxyValues(true, "a", 80), kUnset, kUnset, {"x"});
  const ProxySnapshot second("USB LAN", kUnset, kUnset, ProxyValues(false, "b", 1080), {});
  const Runs expected = {
      {"-setwebproxy", "Wi-Fi", "a", "80"},
      {"-setwebproxystate", "Wi-Fi", "on"},
      {"-setsecurewebproxystate", "Wi-Fi", "off"},
      {"-setsocksfirewallproxystate", "Wi-Fi", "off"},
      {"-setproxybypassdomains", "Wi-Fi", "x"},
      {"-setwebproxystate", "USB LAN", "off"},
      {"-setsecurewebproxystate", "USB LAN", "off"},
      {"-setsocksfirewallproxy", "USB LAN", "b", "1080"},
      {"-setsocksfirewallproxystate", "USB LAN", "off"},
      {"-setproxybypassdomains", "USB LAN", "Empty"},
  };
  EXPECT_EQ(restorationRuns({first, second}), expected);
}

ProxySnapshot autoRecord(const std::string& name, std::optional<bool> autoProxy,
                         std::optional<bool> autoDiscovery) {
  return ProxySnapshot(name, ProxyValues(true, "h", 80), kUnset, kUnset, {"x"}, autoProxy,
                       autoDiscovery);
}

// The automatic settings are switched off after the local proxy is in place,
// and on again after the manual settings are back, only where they were on;
// where a record does not know them (an older file) they are left alone.
TEST(CommandsTest, AutomaticSettingsOnlyWhereTheyWereOn) {
  const struct {
    const char* label;
    std::optional<bool> autoProxy, autoDiscovery;
    Runs activation, restoration;  // the runs after the manual ones
  } cases[] = {
      {"both on",
       true,
       true,
       {{"-setautoproxystate", kS, "off"}, {"-setproxyautodiscovery", kS, "off"}},
       {{"-setautoproxystate", kS, "on"}, {"-setproxyautodiscovery", kS, "on"}}},
      {"PAC only",
       true,
       false,
       {{"-setautoproxystate", kS, "off"}},
       {{"-setautoproxystate", kS, "on"}}},
      {"discovery only",
       false,
       true,
       {{"-setproxyautodiscovery", kS, "off"}},
       {{"-setproxyautodiscovery", kS, "on"}}},
      {"both off", false, false, {}, {}},
      {"not recorded", std::nullopt, std::nullopt, {}, {}},
      {"discovery not recorded",
       true,
       std::nullopt,
       {{"-setautoproxystate", kS, "off"}},
       {{"-setautoproxystate", kS, "on"}}},
  };
  const Runs manualRestoration = restorationRuns({autoRecord(kS, std::nullopt, std::nullopt)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ProxySnapshot record = autoRecord(kS, c.autoProxy, c.autoDiscovery);
    Runs activation = localRunsFor(kS);
    activation.insert(activation.end(), c.activation.begin(), c.activation.end());
    EXPECT_EQ(activationRuns({record}), activation);
    Runs restoration = manualRestoration;
    restoration.insert(restoration.end(), c.restoration.begin(), c.restoration.end());
    EXPECT_EQ(restorationRuns({record}), restoration);
  }
}

TEST(CommandsTest, AutomaticSettingsGoWithTheirOwnRecord) {
  const Runs activation =
      activationRuns({autoRecord("A", true, false), autoRecord("B", false, true)});
  const Runs restoration =
      restorationRuns({autoRecord("A", true, false), autoRecord("B", false, true)});
  const auto position = [](const Runs& runs, const ToolArgs& run) {
    return std::find(runs.begin(), runs.end(), run) - runs.begin();
  };
  // Each service's own runs end with its automatic setting, before the next service begins.
  EXPECT_EQ(position(activation, {"-setautoproxystate", "A", "off"}), 7);
  EXPECT_EQ(activation.back(), (ToolArgs{"-setproxyautodiscovery", "B", "off"}));
  EXPECT_EQ(position(restoration, {"-setautoproxystate", "A", "on"}),
            position(restoration, {"-setproxybypassdomains", "A", "x"}) + 1);
  EXPECT_EQ(restoration.back(), (ToolArgs{"-setproxyautodiscovery", "B", "on"}));
}

TEST(CommandsTest, PortWrittenAsPlainDecimal) {
  const struct {
    std::int64_t port;
    const char* text;
  } cases[] = {{443, "443"}, {1, "1"}, {7897, "7897"}, {65535, "65535"}, {100000, "100000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Runs runs =
        restorationRuns({ProxySnapshot(kS, ProxyValues(false, "h", c.port), kUnset, kUnset, {})});
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front(), (ToolArgs{"-setwebproxy", kS, "h", c.text}));
  }
}

}  // namespace
}  // namespace corvane
