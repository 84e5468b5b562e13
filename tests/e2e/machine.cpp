#include "e2e/machine.h"

#include "support/standin.h"

namespace corvane::e2e {

using nlohmann::json;

json proxy(bool enabled, const std::string& server, int port) {
  return {{"enabled", enabled}, {"server", server}, {"port", port}};
}

json machine() {
  const json unset = proxy(false, "", 0);
  return {{"services",
           {{{"name", kWifi},
             {"web", proxy(true, "proxy.corp.example", 8080)},
             {"secure", proxy(true, "proxy.corp.example", 8443)},
             {"socks", unset},
             {"bypass", {"*.corp.example", "169.254/16"}}},
            {{"name", kLan},
             {"web", unset},
             {"secure", unset},
             {"socks", unset},
             {"bypass", json::array()}},
            {{"name", "Thunderbolt Bridge"}, {"disabled", true}}}}};
}

json phone() {
  json service = testing::serviceState("iPhone USB");
  service["web"] = proxy(true, "phone-proxy.example", 8118);
  service["secure"] = proxy(false, "phone-proxy.example", 8119);
  service["socks"] = proxy(true, "phone-socks.example", 1080);
  service["bypass"] = {"*.phone.example"};
  return service;
}

json pacMachine() {
  json state = machine();
  state["services"][0]["autoProxy"] = {{"enabled", true}, {"url", kPacUrl}};
  state["services"][1]["autoDiscovery"] = true;
  return state;
}

json effective(const json& state) {
  json out = json::array();
  for (const auto& service : state.at("services")) {
    json entry = {{"name", service.at("name")}, {"bypass", service.value("bypass", json::array())}};
    for (const char* kind : {"web", "secure", "socks"}) {
      const json values = service.value(kind, proxy(false, "", 0));
      entry[kind] = values.at("enabled").get<bool>() ? values : json("off");
    }
    entry["autoProxy"] = service.value("autoProxy", json{{"enabled", false}, {"url", ""}});
    entry["autoDiscovery"] = service.value("autoDiscovery", false);
    out.push_back(entry);
  }
  return out;
}

}  // namespace corvane::e2e
