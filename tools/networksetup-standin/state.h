#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::standin {

// The simulated machine, kept in the JSON file named by CORVANE_STANDIN_STATE:
//
//   {"services": [{"name": "Wi-Fi", "disabled": false,
//                  "web":    {"enabled": true, "server": "proxy.example.com", "port": 8080},
//                  "secure": {...}, "socks": {...},
//                  "bypass": ["*.local", "169.254/16"],
//                  "autoProxy": {"enabled": true, "url": "http://wpad.example/proxy.pac"},
//                  "autoDiscovery": false}, ...],
//    "emptyServerBlank": true,
//    "faults": [...]}
//
// Whoever edits the file while calls may run holds a flock on its directory
// (io.h's lockDirectoryOf) from reading it to writing it back, as each call does.
// Only "services" and each service's "name" are required. A missing proxy
// kind is unset (off, no server, port 0), a missing member of a kind takes
// that same default, a missing "bypass" is empty, a missing "disabled" is
// false, a missing "autoProxy" is off with no URL (printed as "(null)"), a
// missing "autoDiscovery" is off, a missing "emptyServerBlank" is true. Unknown members are refused
// so that a misspelt fixture fails loudly instead of being ignored.

struct ProxySetting {
  bool enabled = false;
  std::string server;
  std::int64_t port = 0;
  bool operator==(const ProxySetting&) const = default;
};

// Automatic proxy configuration: a PAC URL and whether it is used.
struct AutoProxy {
  bool enabled = false;
  std::string url;
  bool operator==(const AutoProxy&) const = default;
};

struct Service {
  std::string name;
  bool disabled = false;
  ProxySetting web;
  ProxySetting secure;
  ProxySetting socks;
  std::vector<std::string> bypass;
  AutoProxy autoProxy;
  bool autoDiscovery = false;  // proxy auto-discovery (WPAD)
};

struct State {
  std::vector<Service> services;
  // Real transcripts show "Server: " both with and without its trailing blank.
  bool emptyServerBlank = true;
  // Kept as written; faults.h reads them, and saving puts them back unchanged.
  nlohmann::json faults;
};

// Throws SetupError describing the first thing wrong with `document`.
State stateFromJson(const nlohmann::json& document);
nlohmann::json stateToJson(const State& state);

State loadState(const std::string& path);
void saveState(const std::string& path, const State& state);

}  // namespace corvane::standin
