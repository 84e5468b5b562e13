#include "switching/operations.h"

#include "networksetup/auto_proxy.h"
#include "networksetup/bypass.h"
#include "networksetup/report.h"
#include "switching/commands.h"
#include "switching/limits.h"

namespace corvane {
namespace {

// A record's runs at a time: the restoration's runs alone copy every bypass
// domain, as much as the largest snapshot again.
void applyEach(Tool& tool, const Snapshot& snapshot,
               std::vector<ToolArgs> (*runsOf)(const ProxySnapshot&)) {
  for (const auto& record : snapshot) {
    for (const auto& args : runsOf(record)) tool.apply(args);
  }
}

}  // namespace

Snapshot captureSettings(Tool& tool, const std::vector<std::string>& names) {
  Snapshot snapshot;
  for (const std::string& name : names) {
    std::vector<std::string> bypass = bypassList(tool.query({"-getproxybypassdomains", name}));
    ProxyValues web = parseProxyReport(tool.query({"-getwebproxy", name}));
    ProxyValues secure = parseProxyReport(tool.query({"-getsecurewebproxy", name}));
    ProxyValues socks = parseProxyReport(tool.query({"-getsocksfirewallproxy", name}));
    // Either of these, when on, takes precedence over the manual proxies.
    const bool autoProxy = parseAutoProxyReport(tool.query({"-getautoproxyurl", name}));
    const bool autoDiscovery =
        parseAutoDiscoveryReport(tool.query({"-getproxyautodiscovery", name}));
    snapshot.emplace_back(name, std::move(web), std::move(secure), std::move(socks),
                          std::move(bypass), autoProxy, autoDiscovery);
  }
  return snapshot;
}

std::vector<std::string> checkAgainstLive(Tool& tool, const Snapshot& snapshot) {
  std::vector<std::string> live = listServices(tool);
  checkSnapshot(snapshot, live);
  return live;
}

void activateSnapshot(Tool& tool, const Snapshot& snapshot) {
  checkAgainstLive(tool, snapshot);
  applyEach(tool, snapshot, &activationRunsOf);
}

void restoreSnapshot(Tool& tool, const Snapshot& snapshot) {
  checkAgainstLive(tool, snapshot);
  applyEach(tool, snapshot, &restorationRunsOf);
}

void restoreChecked(Tool& tool, const Snapshot& snapshot) {
  checkStillLive(snapshot, listServices(tool));
  applyEach(tool, snapshot, &restorationRunsOf);
}

bool activateOrRollBack(Tool& tool, const Snapshot& snapshot) {
  try {
    activateSnapshot(tool, snapshot);
    return true;
  } catch (...) {
  }
  restoreSnapshot(tool, snapshot);
  return false;
}

}  // namespace corvane
