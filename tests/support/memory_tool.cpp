#include "support/memory_tool.h"

#include <string_view>

#include "common/failure.h"

namespace corvane::testing {
namespace {

std::string yesNo(bool on) {
  return on ? "Yes" : "No";
}

bool onOff(const ToolArgs& args) {
  if (args.size() != 3 || (args[2] != "on" && args[2] != "off"))
    throw HelperFailure::invalid("memory tool: no on or off in " + args[0]);
  return args[2] == "on";
}

std::string proxyReport(const MemoryTool::Proxy& proxy) {
  return "Enabled: " + yesNo(proxy.enabled) + "\nServer: " + proxy.server +
         "\nPort: " + std::to_string(proxy.port) + "\nAuthenticated Proxy Enabled: 0\n";
}

// The proxy kind an option names after its "-get" or "-set", or nothing.
MemoryTool::Proxy* kindOf(MemoryTool::Service& service, std::string_view kind) {
  if (kind == "webproxy") return &service.web;
  if (kind == "securewebproxy") return &service.secure;
  if (kind == "socksfirewallproxy") return &service.socks;
  return nullptr;
}

}  // namespace

MemoryTool::Service& MemoryTool::service(const std::string& name) {
  for (Service& service : services_) {
    if (service.name == name) return service;
  }
  throw HelperFailure::invalid("memory tool: " + name + " is not a recognized network service");
}

std::string MemoryTool::run(const ToolArgs& args) {
  runs_.push_back(args);
  if (args != ToolArgs{"-listallnetworkservices"})
    throw HelperFailure::invalid("memory tool: no lenient run " + args.at(0));
  if (listing_) return *listing_;
  std::string listing = "An asterisk (*) denotes that a network service is disabled.\n";
  for (const Service& service : services_)
    listing += (service.disabled ? "*" : "") + service.name + "\n";
  return listing;
}

std::string MemoryTool::query(const ToolArgs& args) {
  runs_.push_back(args);
  if (args.size() != 2) throw HelperFailure::invalid("memory tool: not a query");
  Service& found = service(args[1]);
  const std::string_view option = args[0];
  if (option.starts_with("-get")) {
    if (Proxy* proxy = kindOf(found, option.substr(4))) return proxyReport(*proxy);
  }
  if (option == "-getproxybypassdomains") {
    if (found.bypass.empty()) return "There aren't any bypass domains set on " + found.name + ".\n";
    std::string lines;
    for (const auto& domain : found.bypass) lines += domain + "\n";
    return lines;
  }
  if (option == "-getautoproxyurl") return "URL: (null)\nEnabled: " + yesNo(found.autoProxy) + "\n";
  if (option == "-getproxyautodiscovery")
    return std::string("Auto Proxy Discovery: ") + (found.autoDiscovery ? "On" : "Off") + "\n";
  throw HelperFailure::invalid("memory tool: unknown query " + args[0]);
}

void MemoryTool::apply(const ToolArgs& args) {
  runs_.push_back(args);
  settings_.push_back(args);
  if (failing_.contains(settingsRun_++)) throw HelperFailure::invalid("memory tool: run failed");
  if (args.size() < 3) throw HelperFailure::invalid("memory tool: too few arguments");
  Service& found = service(args[1]);
  const std::string_view option = args[0];
  if (option == "-setproxybypassdomains") {
    found.bypass.assign(args.begin() + 2, args.end());
    if (found.bypass == std::vector<std::string>{"Empty"}) found.bypass.clear();
    return;
  }
  if (option == "-setautoproxystate") {
    found.autoProxy = onOff(args);
    return;
  }
  if (option == "-setproxyautodiscovery") {
    found.autoDiscovery = onOff(args);
    return;
  }
  if (option.starts_with("-set") && option.ends_with("state")) {
    const std::string_view kind = option.substr(4, option.size() - 4 - 5);
    if (Proxy* proxy = kindOf(found, kind)) {
      proxy->enabled = onOff(args);
      return;
    }
  }
  if (option.starts_with("-set") && args.size() == 4) {
    if (Proxy* proxy = kindOf(found, option.substr(4))) {
      proxy->server = args[2];
      proxy->port = std::stoi(args[3]);
      return;
    }
  }
  throw HelperFailure::invalid("memory tool: unknown setting " + args[0]);
}

}  // namespace corvane::testing
