#include "live_settings.h"

#include <exception>

#include "common/failure.h"
#include "networksetup/auto_proxy.h"
#include "networksetup/bypass.h"
#include "networksetup/listing.h"
#include "networksetup/report.h"
#include "networksetup/runner.h"

namespace corvane::proxyctl {
namespace {

// Why the run of `option` that has just thrown failed; called in a handler.
std::string whyFailed(const std::string& tool, std::string_view option) {
  try {
    throw;
  } catch (const HelperFailure&) {
    // The runner keeps the tool's words to itself; it saw one of these.
    return tool + " " + std::string(option) +
           " failed: it ended with an error status, printed an error, printed no UTF-8, or "
           "printed no report of that query's shape";
  } catch (const std::exception& error) {
    return error.what();
  }
}

ServiceView readService(const std::string& tool, const ListedService& listed) {
  ServiceView service;
  service.name = listed.name;
  service.disabled = listed.disabled;
  std::string_view option;
  const auto query = [&](std::string_view which) {
    option = which;
    return runToolStrict(tool, {std::string(which), listed.name});
  };
  try {
    service.web = parseProxyReport(query("-getwebproxy"));
    service.secure = parseProxyReport(query("-getsecurewebproxy"));
    service.socks = parseProxyReport(query("-getsocksfirewallproxy"));
    service.autoProxy = parseAutoProxyReport(query("-getautoproxyurl"));
    service.autoDiscovery = parseAutoDiscoveryReport(query("-getproxyautodiscovery"));
    service.bypass = bypassList(query("-getproxybypassdomains"));
  } catch (...) {
    service.unread = whyFailed(tool, option);
  }
  return service;
}

}  // namespace

LiveSettings readLiveSettings(const std::string& tool) {
  LiveSettings live;
  constexpr std::string_view kList = "-listallnetworkservices";
  std::string listing;
  try {
    listing = runToolStrict(tool, {std::string(kList)});
  } catch (...) {
    live.unread = whyFailed(tool, kList);
    return live;
  }
  for (const ListedService& listed : listedServices(listing)) {
    live.services.push_back(readService(tool, listed));
  }
  return live;
}

}  // namespace corvane::proxyctl
