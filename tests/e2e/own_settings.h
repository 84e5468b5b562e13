#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane::e2e {

inline nlohmann::json proxySetting(bool enabled, const std::string& server, int port) {
  return {{"enabled", enabled}, {"server", server}, {"port", port}};
}

// The user's own services for the stand-in. Every proxy kind has a server of
// its own, so that a restore brings them back exactly, field for field;
// automatic proxy configuration and discovery are off, as the stand-in
// writes them.
inline const nlohmann::json kUsersOwn = {
    {{"name", "Wi-Fi"},
     {"disabled", false},
     {"web", proxySetting(true, "proxy.corp.example", 8080)},
     {"secure", proxySetting(true, "proxy.corp.example", 8443)},
     {"socks", proxySetting(false, "socks.corp.example", 1080)},
     {"bypass", {"*.corp.example", "*.local"}},
     {"autoProxy", {{"enabled", false}, {"url", ""}}},
     {"autoDiscovery", false}},
    {{"name", "Ethernet"},
     {"disabled", false},
     {"web", proxySetting(false, "cache.example", 3128)},
     {"secure", proxySetting(false, "cache.example", 3128)},
     {"socks", proxySetting(true, "socks.example", 1081)},
     {"bypass", nlohmann::json::array()},
     {"autoProxy", {{"enabled", false}, {"url", ""}}},
     {"autoDiscovery", false}}};

}  // namespace corvane::e2e
