#include "live_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::proxyctl {
namespace {

nlohmann::json kind(bool enabled, const std::string& server, int port) {
  return {{"enabled", enabled}, {"server", server}, {"port", port}};
}

class LiveSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nlohmann::json wifi = testing::serviceState("Wi-Fi");
    wifi["web"] = kind(true, "web.example", 1);
    wifi["secure"] = kind(false, "secure.example", 2);
    wifi["socks"] = kind(true, "socks.example", 3);
    wifi["bypass"] = {"a.example", "b.example"};
    wifi["autoProxy"] = {{"enabled", true}, {"url", "http://wpad.example/p.pac"}};
    nlohmann::json pan = testing::serviceState("Bluetooth PAN", true);
    pan["autoDiscovery"] = true;
    machine_ = {{"services", {wifi, pan}}};
  }

  LiveSettings read(const nlohmann::json& faults = nlohmann::json::array()) {
    nlohmann::json state = machine_;
    state["faults"] = faults;
    standin_.writeState(state);
    return readLiveSettings(testing::Standin::executable());
  }

  testing::TempDir dir_;
  testing::Standin standin_{dir_.path()};
  nlohmann::json machine_;
};

void expectKind(const ProxyValues& kind, bool enabled, const std::string& server, int port) {
  EXPECT_EQ(kind.enabled(), enabled);
  EXPECT_EQ(kind.server(), server);
  EXPECT_EQ(kind.port(), port);
}

// Every setting lands in its own field, disabled services are read too.
TEST_F(LiveSettingsTest, EachQueryFillsItsOwnField) {
  const LiveSettings live = read();
  EXPECT_EQ(live.unread, "");
  ASSERT_EQ(live.services.size(), 2u);
  const ServiceView& wifi = live.services[0];
  EXPECT_EQ(wifi.name, "Wi-Fi");
  EXPECT_FALSE(wifi.disabled);
  expectKind(wifi.web, true, "web.example", 1);
  expectKind(wifi.secure, false, "secure.example", 2);
  expectKind(wifi.socks, true, "socks.example", 3);
  EXPECT_TRUE(wifi.autoProxy);
  EXPECT_FALSE(wifi.autoDiscovery);
  EXPECT_EQ(wifi.bypass, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(wifi.unread, "");
  const ServiceView& pan = live.services[1];
  EXPECT_EQ(pan.name, "Bluetooth PAN");
  EXPECT_TRUE(pan.disabled);
  EXPECT_FALSE(pan.autoProxy);
  EXPECT_TRUE(pan.autoDiscovery);
  EXPECT_EQ(pan.bypass, std::vector<std::string>{});
  EXPECT_EQ(pan.unread, "");
}

// A failed query leaves that service unread, with the runner's reason, which
// names the query and how it failed; the others are read. A failed listing
// leaves everything unread.
TEST_F(LiveSettingsTest, FailuresSayWhichRunFailed) {
  const auto because = [](const std::string& option, const std::string& how) {
    return testing::Standin::executable() + " " + option + " " + how;
  };
  const std::string adminError = "** Error: Command requires admin privileges.\n";

  // The error sentence with status 0 is a failure too.
  const LiveSettings sentence =
      read(nlohmann::json::array({{{"match", {"-getsocksfirewallproxy", "Wi-Fi"}},
                                   {"action", "exit"},
                                   {"output", adminError},
                                   {"status", 0}}}));
  ASSERT_EQ(sentence.services.size(), 2u);
  EXPECT_EQ(sentence.services[0].unread,
            because("-getsocksfirewallproxy", "printed an error sentence (service \"Wi-Fi\")"));
  EXPECT_EQ(sentence.services[1].unread, "");
  EXPECT_TRUE(sentence.services[1].autoDiscovery);

  const LiveSettings listing = read(nlohmann::json::array({{{"match", {"-listallnetworkservices"}},
                                                            {"action", "exit"},
                                                            {"output", adminError},
                                                            {"status", 14}}}));
  EXPECT_EQ(listing.unread, because("-listallnetworkservices", "exited with status 14"));
  EXPECT_TRUE(listing.services.empty());

  const LiveSettings missing = readLiveSettings(dir_ / "no-such-tool");
  EXPECT_NE(missing.unread.find("No such file or directory"), std::string::npos) << missing.unread;
  EXPECT_TRUE(missing.services.empty());
}

}  // namespace
}  // namespace corvane::proxyctl
