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

// The same Mac at a company that configures proxies automatically: Wi-Fi
// uses a PAC URL, the wired port proxy auto-discovery.
inline const std::string kPacUrl = "http://wpad.corp.example/proxy.pac?site=Z\xC3\xBCrich";
nlohmann::json pacMachine();

// A phone tethered while the proxy is on ("iPhone USB"), with proxy settings
// of its own: web and SOCKS on, secure web off, a bypass domain.
nlohmann::json phone();

// The settings that matter to the user: which proxies are on, where they
// point while on, the bypass lists, and automatic proxy configuration (its
// state and URL) and discovery. A kind restored without a server of
// its own keeps the local address, switched off: the tool cannot clear it.
nlohmann::json effective(const nlohmann::json& state);

}  // namespace corvane::e2e
