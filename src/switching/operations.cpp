#include "switching/operations.h"

#include "common/error.h"
#include "networksetup/auto_proxy.h"
#include "networksetup/bypass.h"
#include "networksetup/report.h"
#include "switching/commands.h"
#include "switching/limits.h"

namespace corvane {
namespace {

void applyAll(Tool& tool, const std::vector<ToolArgs>& runs) {
  for (const auto& args : runs) tool.apply(args);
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
  applyAll(tool, activationRuns(snapshot));
}

void restoreSnapshot(Tool& tool, const Snapshot& snapshot) {
  checkAgainstLive(tool, snapshot);
  applyAll(tool, restorationRuns(snapshot));
}

void restoreChecked(Tool& tool, const Snapshot& snapshot) {
  checkStillLive(snapshot, listServices(tool));
  applyAll(tool, restorationRuns(snapshot));
}

bool activateOrRollBack(Tool& tool, const Snapshot& snapshot, std::string* why) {
  try {
    activateSnapshot(tool, snapshot);
    return true;
  } catch (...) {
    // Taken before the roll-back, whose own failure would be thrown instead.
    if (why != nullptr) *why = describeCurrentException();
  }
  restoreSnapshot(tool, snapshot);
  return false;
}

}  // namespace corvane
