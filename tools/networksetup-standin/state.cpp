#include "state.h"

#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "io.h"
#include "json_member.h"

namespace corvane::standin {

namespace {

using nlohmann::json;

void requireObject(const json& value, const std::string& where,
                   std::initializer_list<std::string_view> members) {
  if (!value.is_object()) throw SetupError(where + " must be an object");
  for (const auto& [key, unused] : value.items()) {
    bool known = false;
    for (const std::string_view member : members) known = known || key == member;
    if (!known) throw SetupError(where + " has an unknown member \"" + key + "\"");
  }
}

ProxySetting settingFromJson(const json& service, const char* kind, const std::string& where) {
  const auto found = service.find(kind);
  if (found == service.end()) return {};
  const std::string path = where + "." + kind;
  requireObject(*found, path, {"enabled", "server", "port"});
  return {member<bool>(*found, "enabled", path, false),
          member<std::string>(*found, "server", path, ""),
          member<std::int64_t>(*found, "port", path, 0)};
}

AutoProxy autoProxyFromJson(const json& service, const std::string& where) {
  const auto found = service.find("autoProxy");
  if (found == service.end()) return {};
  const std::string path = where + ".autoProxy";
  requireObject(*found, path, {"enabled", "url"});
  return {member<bool>(*found, "enabled", path, false),
          member<std::string>(*found, "url", path, "")};
}

Service serviceFromJson(const json& value, const std::string& where) {
  requireObject(
      value, where,
      {"name", "disabled", "web", "secure", "socks", "bypass", "autoProxy", "autoDiscovery"});
  if (!value.contains("name")) throw SetupError(where + " has no \"name\"");
  Service service;
  service.name = member<std::string>(value, "name", where, "");
  service.disabled = member<bool>(value, "disabled", where, false);
  service.web = settingFromJson(value, "web", where);
  service.secure = settingFromJson(value, "secure", where);
  service.socks = settingFromJson(value, "socks", where);
  service.bypass = member<std::vector<std::string>>(value, "bypass", where, {});
  service.autoProxy = autoProxyFromJson(value, where);
  service.autoDiscovery = member<bool>(value, "autoDiscovery", where, false);
  return service;
}

json settingToJson(const ProxySetting& setting) {
  return {{"enabled", setting.enabled}, {"server", setting.server}, {"port", setting.port}};
}

}  // namespace

State stateFromJson(const json& document) {
  requireObject(document, "the state", {"services", "emptyServerBlank", "faults"});
  const auto services = document.find("services");
  if (services == document.end() || !services->is_array()) {
    throw SetupError("the state needs a \"services\" array");
  }
  State state;
  for (std::size_t i = 0; i < services->size(); ++i) {
    state.services.push_back(
        serviceFromJson((*services)[i], "services[" + std::to_string(i) + "]"));
  }
  state.emptyServerBlank = member<bool>(document, "emptyServerBlank", "the state", true);
  if (const auto faults = document.find("faults"); faults != document.end()) {
    state.faults = *faults;
  }
  return state;
}

json stateToJson(const State& state) {
  json services = json::array();
  for (const Service& service : state.services) {
    services.push_back(
        {{"name", service.name},
         {"disabled", service.disabled},
         {"web", settingToJson(service.web)},
         {"secure", settingToJson(service.secure)},
         {"socks", settingToJson(service.socks)},
         {"bypass", service.bypass},
         {"autoProxy", {{"enabled", service.autoProxy.enabled}, {"url", service.autoProxy.url}}},
         {"autoDiscovery", service.autoDiscovery}});
  }
  json document = {{"services", services}, {"emptyServerBlank", state.emptyServerBlank}};
  if (!state.faults.is_null()) document["faults"] = state.faults;
  return document;
}

State loadState(const std::string& path) {
  json document;
  try {
    document = json::parse(readWholeFile(path));
  } catch (const json::exception& error) {
    throw SetupError(path + " is not JSON: " + error.what());
  }
  return stateFromJson(document);
}

void saveState(const std::string& path, const State& state) {
  // Arguments are taken byte for byte, so a stored domain may not be UTF-8;
  // the file must still be written.
  replaceFile(path, stateToJson(state).dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

}  // namespace corvane::standin
