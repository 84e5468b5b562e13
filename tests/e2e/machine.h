#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The simulated Mac that the end-to-end tests start from, and what of its
// state counts as the user's own settings.
namespace corvane::e2e {

inline const std::string kWifi = "Wi-Fi";
inline const std::string kLan = "USB 10/100/1000 LAN";

nlohmann::json proxy(bool enabled, const std::string& server, int port);

// Two enabled services, one with a company proxy, and a disabled one.
nlohmann::json machine();

// The settings that matter to the user: which proxies are on, where they
// point while on, and the bypass lists. A kind restored without a server of
// its own keeps the local address, switched off: the tool cannot clear it.
nlohmann::json effective(const nlohmann::json& state);

}  // namespace corvane::e2e
