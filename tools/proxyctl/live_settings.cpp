#include "live_settings.h"

#include "common/error.h"
#include "networksetup/listing.h"
#include "networksetup/service_settings.h"
#include "networksetup/tool.h"

namespace corvane::proxyctl {
namespace {

ServiceView readService(Tool& tool, const ListedService& listed) {
  ServiceView service;
  service.name = listed.name;
  service.disabled = listed.disabled;
  try {
    const ProxySnapshot read = readServiceSettings(tool, listed.name);
    service.web = read.web();
    service.secure = read.secure();
    service.socks = read.socks();
    service.autoProxy = read.autoProxy().value_or(false);
    service.autoDiscovery = read.autoDiscovery().value_or(false);
    service.bypass = read.bypass();
  } catch (...) {
    // The runner's reason names the tool, the query and how the run ended;
    // the table escapes it where it is shown.
    service.unread = describeCurrentException();
  }
  return service;
}

}  // namespace

LiveSettings readLiveSettings(const std::string& tool) {
  LiveSettings live;
  ToolAt at(tool);
  std::string listing;
  try {
    listing = at.query({"-listallnetworkservices"});
  } catch (...) {
    live.unread = describeCurrentException();
    return live;
  }
  for (const ListedService& listed : listedServices(listing)) {
    live.services.push_back(readService(at, listed));
  }
  return live;
}

}  // namespace corvane::proxyctl
