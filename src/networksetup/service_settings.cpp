#include "networksetup/service_settings.h"

#include <utility>
#include <vector>

#include "networksetup/auto_proxy.h"
#include "networksetup/bypass.h"
#include "networksetup/report.h"

namespace corvane {

ProxySnapshot readServiceSettings(Tool& tool, const std::string& name) {
  std::vector<std::string> bypass = bypassList(tool.query({"-getproxybypassdomains", name}));
  ProxyValues web = parseProxyReport(tool.query({"-getwebproxy", name}));
  ProxyValues secure = parseProxyReport(tool.query({"-getsecurewebproxy", name}));
  ProxyValues socks = parseProxyReport(tool.query({"-getsocksfirewallproxy", name}));
  // Either of these, when on, takes precedence over the manual proxies.
  const bool autoProxy = parseAutoProxyReport(tool.query({"-getautoproxyurl", name}));
  const bool autoDiscovery = parseAutoDiscoveryReport(tool.query({"-getproxyautodiscovery", name}));
  return ProxySnapshot(name, std::move(web), std::move(secure), std::move(socks), std::move(bypass),
                       autoProxy, autoDiscovery);
}

}  // namespace corvane
