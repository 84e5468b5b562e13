#include "helper/service.h"
#include "networksetup/auto_proxy.h"
#include "switching/bypass.h"
#include "switching/commands.h"
#include "switching/limits.h"

// The proxy switching operations of the service object: each reads or writes
// the live settings only through the tool, one run after another, and stops at
// the first failure without undoing anything.
namespace corvane {
namespace {

void runAll(CorvaneProxyService& service, const std::vector<ToolArgs>& runs) {
  for (const auto& args : runs) service.apply(args);
}

}  // namespace

Snapshot CorvaneProxyService::capture() {
  return capture(services());
}

Snapshot CorvaneProxyService::capture(const std::vector<std::string>& names) {
  Snapshot snapshot;
  for (const std::string& name : names) {
    // Strict: what these print is saved as the user's own settings.
    std::vector<std::string> bypass = bypassList(query({"-getproxybypassdomains", name}));
    ProxyValues web = parse(query({"-getwebproxy", name}));
    ProxyValues secure = parse(query({"-getsecurewebproxy", name}));
    ProxyValues socks = parse(query({"-getsocksfirewallproxy", name}));
    // Either of these, when on, takes precedence over the manual proxies.
    const bool autoProxy = parseAutoProxyReport(query({"-getautoproxyurl", name}));
    const bool autoDiscovery = parseAutoDiscoveryReport(query({"-getproxyautodiscovery", name}));
    snapshot.emplace_back(name, std::move(web), std::move(secure), std::move(socks),
                          std::move(bypass), autoProxy, autoDiscovery);
  }
  return snapshot;
}

void CorvaneProxyService::validated(const Snapshot& snapshot) {
  // The live names are read first, so a listing failure wins over any fault
  // of the snapshot itself.
  checkSnapshot(snapshot, services());
}

void CorvaneProxyService::enable(const Snapshot& snapshot) {
  validated(snapshot);
  runAll(*this, activationRuns(snapshot));
}

void CorvaneProxyService::restore(const Snapshot& snapshot) {
  validated(snapshot);
  runAll(*this, restorationRuns(snapshot));
}

}  // namespace corvane
