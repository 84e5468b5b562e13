#include "switching/commands.h"

#include <string_view>

#include "common/protocol.h"

namespace corvane {
namespace {

// The three proxy kinds, always in this order.
struct Kind {
  std::string_view name;
  const ProxyValues& (ProxySnapshot::*values)() const;
};
constexpr Kind kKinds[] = {
    {"webproxy", &ProxySnapshot::web},
    {"securewebproxy", &ProxySnapshot::secure},
    {"socksfirewallproxy", &ProxySnapshot::socks},
};

const std::vector<std::string> kLocalBypass = {"localhost", std::string(protocol::kLocalHost),
                                               "*.local"};

std::string serverOption(const Kind& kind) {
  return "-set" + std::string(kind.name);
}
std::string stateOption(const Kind& kind) {
  return serverOption(kind) + "state";
}

ToolArgs bypassRun(const std::string& service, const std::vector<std::string>& domains) {
  ToolArgs args = {"-setproxybypassdomains", service};
  if (domains.empty()) {
    args.emplace_back("Empty");  // the tool's word for an empty list
  } else {
    args.insert(args.end(), domains.begin(), domains.end());
  }
  return args;
}

}  // namespace

std::vector<ToolArgs> activationRuns(const Snapshot& snapshot) {
  std::vector<ToolArgs> runs;
  for (const auto& record : snapshot) {
    const std::string& service = record.name();
    for (const Kind& kind : kKinds) {
      runs.push_back({serverOption(kind), service, std::string(protocol::kLocalHost),
                      std::to_string(protocol::kLocalPort)});
      runs.push_back({stateOption(kind), service, "on"});
    }
    runs.push_back(bypassRun(service, kLocalBypass));
  }
  return runs;
}

std::vector<ToolArgs> restorationRuns(const Snapshot& snapshot) {
  std::vector<ToolArgs> runs;
  for (const auto& record : snapshot) {
    const std::string& service = record.name();
    for (const Kind& kind : kKinds) {
      const ProxyValues& saved = (record.*kind.values)();
      // Without a server and a usable port there is nothing to put back but the state.
      if (!saved.server().empty() && saved.port() > 0) {
        runs.push_back({serverOption(kind), service, saved.server(), std::to_string(saved.port())});
      }
      runs.push_back({stateOption(kind), service, saved.enabled() ? "on" : "off"});
    }
    runs.push_back(bypassRun(service, record.bypass()));
  }
  return runs;
}

}  // namespace corvane
