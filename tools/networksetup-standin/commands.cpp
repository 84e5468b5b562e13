#include "commands.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace corvane::standin {

namespace {

using Args = std::vector<std::string>;

constexpr std::string_view kParameterError = "** Error: The parameters were not valid.\n";

struct Kind {
  std::string_view name;  // as in "-set" + name and "-get" + name
  ProxySetting Service::*setting;
};

constexpr std::array<Kind, 3> kKinds = {{{"webproxy", &Service::web},
                                         {"securewebproxy", &Service::secure},
                                         {"socksfirewallproxy", &Service::socks}}};

Outcome parameterError() {
  return {std::string(kParameterError), kParameterErrorStatus, false};
}

Outcome unknownService(const std::string& name) {
  return {name + " is not a recognized network service.\n" + std::string(kParameterError),
          kParameterErrorStatus, false};
}

Service* findService(State& state, const std::string& name) {
  for (Service& service : state.services) {
    if (service.name == name) return &service;
  }
  return nullptr;
}

// Digits only: the real tool refuses a sign, blanks or a decimal point.
bool readPort(const std::string& text, std::int64_t& port) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size();
}

Outcome listServices(const State& state) {
  Outcome outcome{"An asterisk (*) denotes that a network service is disabled.\n"};
  for (const Service& service : state.services) {
    outcome.output += (service.disabled ? "*" : "") + service.name + "\n";
  }
  return outcome;
}

Outcome report(const State& state, const ProxySetting& setting) {
  const std::string server =
      setting.server.empty() && !state.emptyServerBlank ? "Server:" : "Server: " + setting.server;
  return {std::string("Enabled: ") + (setting.enabled ? "Yes" : "No") + "\n" + server + "\n" +
          "Port: " + std::to_string(setting.port) + "\n" + "Authenticated Proxy Enabled: 0\n"};
}

Outcome bypassDomains(const Service& service) {
  if (service.bypass.empty()) {
    return {"There aren't any bypass domains set on " + service.name + ".\n"};
  }
  Outcome outcome;
  for (const std::string& domain : service.bypass) outcome.output += domain + "\n";
  return outcome;
}

// The URL is printed as "(null)" when none was ever set.
Outcome autoProxyReport(const Service& service) {
  const AutoProxy& autoProxy = service.autoProxy;
  return {"URL: " + (autoProxy.url.empty() ? std::string("(null)") : autoProxy.url) +
          "\nEnabled: " + (autoProxy.enabled ? "Yes" : "No") + "\n"};
}

Outcome autoDiscoveryReport(const Service& service) {
  return {std::string("Auto Proxy Discovery: ") + (service.autoDiscovery ? "On" : "Off") + "\n"};
}

// "on" or "off" into `flag`; anything else is refused.
Outcome setSwitch(bool& flag, const std::string& word) {
  if (word != "on" && word != "off") return parameterError();
  flag = word == "on";
  return {"", 0, true};
}

// -setautoproxyurl S url: the real tool also switches automatic proxy
// configuration on.
Outcome setAutoProxyUrl(Service& service, const std::string& url) {
  service.autoProxy = {true, url};
  return {"", 0, true};
}

// -set<kind> S host port [authenticated user password]: the real tool also
// switches the kind on; the optional credentials are accepted and ignored.
Outcome setProxy(ProxySetting& setting, const Args& args) {
  std::int64_t port = 0;
  if (!readPort(args[3], port)) return parameterError();
  setting = {true, args[2], port};
  return {"", 0, true};
}

Outcome setProxyState(ProxySetting& setting, const std::string& word) {
  return setSwitch(setting.enabled, word);
}

Outcome setBypassDomains(Service& service, const Args& args) {
  service.bypass.assign(args.begin() + 2, args.end());
  if (service.bypass == Args{"Empty"}) service.bypass.clear();
  return {"", 0, true};
}

// Runs `action` on the service named by args[1] once the count is right.
template <typename Action>
Outcome onService(State& state, const Args& args, std::size_t least, std::size_t most,
                  Action action) {
  if (args.size() < least || args.size() > most) return parameterError();
  Service* service = findService(state, args[1]);
  if (service == nullptr) return unknownService(args[1]);
  return action(*service);
}

}  // namespace

Outcome runCommand(State& state, const Args& args) {
  if (args.empty()) return parameterError();
  const std::string& option = args[0];
  if (option == "-listallnetworkservices") {
    return args.size() == 1 ? listServices(state) : parameterError();
  }
  if (option == "-getproxybypassdomains") {
    return onService(state, args, 2, 2, [](Service& s) { return bypassDomains(s); });
  }
  if (option == "-setproxybypassdomains") {
    return onService(state, args, 3, std::numeric_limits<std::size_t>::max(),
                     [&](Service& s) { return setBypassDomains(s, args); });
  }
  if (option == "-getautoproxyurl") {
    return onService(state, args, 2, 2, [](Service& s) { return autoProxyReport(s); });
  }
  if (option == "-setautoproxyurl") {
    return onService(state, args, 3, 3, [&](Service& s) { return setAutoProxyUrl(s, args[2]); });
  }
  if (option == "-setautoproxystate") {
    return onService(state, args, 3, 3,
                     [&](Service& s) { return setSwitch(s.autoProxy.enabled, args[2]); });
  }
  if (option == "-getproxyautodiscovery") {
    return onService(state, args, 2, 2, [](Service& s) { return autoDiscoveryReport(s); });
  }
  if (option == "-setproxyautodiscovery") {
    return onService(state, args, 3, 3,
                     [&](Service& s) { return setSwitch(s.autoDiscovery, args[2]); });
  }
  for (const Kind& kind : kKinds) {
    const std::string name(kind.name);
    if (option == "-get" + name) {
      return onService(state, args, 2, 2,
                       [&](Service& s) { return report(state, s.*kind.setting); });
    }
    if (option == "-set" + name) {
      return onService(state, args, 4, 7,
                       [&](Service& s) { return setProxy(s.*kind.setting, args); });
    }
    if (option == "-set" + name + "state") {
      return onService(state, args, 3, 3,
                       [&](Service& s) { return setProxyState(s.*kind.setting, args[2]); });
    }
  }
  return parameterError();
}

}  // namespace corvane::standin
