#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "service/service.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::testing {

// One proxy kind's settings as the stand-in keeps them.
inline nlohmann::json proxy(bool enabled, const std::string& server, int port) {
  return {{"enabled", enabled}, {"server", server}, {"port", port}};
}

// A service object whose files live in a fresh directory and whose tool is
// the stand-in, on a machine with a Wi-Fi with proxies and automatic
// settings of its own, a LAN that discovers its proxies, and a disabled
// bridge.
class StandinService : public ::testing::Test {
 protected:
  StandinService() {
    nlohmann::json wifi = serviceState("Wi-Fi");
    wifi["web"] = proxy(true, "proxy.corp.example", 8080);
    wifi["secure"] = proxy(true, "proxy.corp.example", 8443);
    wifi["bypass"] = {"*.corp.example", "169.254/16"};
    wifi["autoProxy"] = {{"enabled", true}, {"url", "http://wpad.corp.example/proxy.pac"}};
    nlohmann::json lan = serviceState("USB 10/100/1000 LAN");
    lan["autoDiscovery"] = true;
    standin.writeState({{"services", {wifi, lan, serviceState("Thunderbolt Bridge", true)}}});
  }

  TempDir dir;
  Standin standin{dir.path()};
  std::string dataDir = dir / "Library/Application Support/Corvane";
  CorvaneProxyService service{501, {dataDir, dir / "run", Standin::executable()}};
};

}  // namespace corvane::testing
