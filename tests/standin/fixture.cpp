#include "fixture.h"

namespace corvane::testing {

nlohmann::json StandinTest::sampleState() {
  nlohmann::json wifi = serviceState("Wi-Fi");
  wifi["web"] = {{"enabled", true}, {"server", "proxy.example.com"}, {"port", 8080}};
  wifi["secure"] = {{"enabled", false}, {"server", "secure.example.com"}, {"port", 443}};
  wifi["bypass"] = {"*.local", "169.254/16"};
  wifi["autoProxy"] = {{"enabled", true}, {"url", "http://wpad.example/proxy.pac"}};
  nlohmann::json lan = serviceState("USB 10/100/1G/2.5G LAN");
  lan["socks"] = {{"enabled", true}, {"server", "127.0.0.1"}, {"port", 7890}};
  lan["autoDiscovery"] = true;
  return {{"services", {wifi, serviceState("Thunderbolt Bridge", true), lan}}};
}

}  // namespace corvane::testing
