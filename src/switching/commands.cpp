#include "switching/commands.h"

#include <iterator>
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

// Automatic proxy configuration and proxy auto-discovery, which both take
// precedence over the manual proxies. Only their on/off state is ever
// written: the PAC URL stays as the user set it.
constexpr std::string_view kAutoProxyState = "-setautoproxystate";
constexpr std::string_view kAutoDiscoveryState = "-setproxyautodiscovery";

// Runs `option` S `word` for each automatic setting that the record says was on.
void autoRuns(std::vector<ToolArgs>& runs, const ProxySnapshot& record, const char* word) {
  if (record.autoProxy().value_or(false))
    runs.push_back({std::string(kAutoProxyState), record.name(), word});
  if (record.autoDiscovery().value_or(false))
    runs.push_back({std::string(kAutoDiscoveryState), record.name(), word});
}

// The runs of every record, one record after another.
template <typename RunsOf>
std::vector<ToolArgs> eachRecord(const Snapshot& snapshot, const RunsOf& runsOf) {
  std::vector<ToolArgs> runs;
  for (const auto& record : snapshot) {
    std::vector<ToolArgs> more = runsOf(record);
    runs.insert(runs.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return runs;
}

}  // namespace

std::vector<ToolArgs> activationRunsOf(const ProxySnapshot& record, const LocalProxy& local) {
  std::vector<ToolArgs> runs;
  const std::string& service = record.name();
  for (const Kind& kind : kKinds) {
    runs.push_back({serverOption(kind), service, std::string(protocol::kLocalHost),
                    std::to_string(local.port)});
    runs.push_back({stateOption(kind), service, "on"});
  }
  runs.push_back(bypassRun(service, bypassWhileOn(local, record.bypass())));
  // Last, so that the service never goes without a proxy in between.
  autoRuns(runs, record, "off");
  return runs;
}

std::vector<ToolArgs> restorationRunsOf(const ProxySnapshot& record) {
  std::vector<ToolArgs> runs;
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
  autoRuns(runs, record, "on");
  return runs;
}

std::vector<ToolArgs> activationRuns(const Snapshot& snapshot, const LocalProxy& local) {
  return eachRecord(
      snapshot, [&local](const ProxySnapshot& record) { return activationRunsOf(record, local); });
}

std::vector<ToolArgs> restorationRuns(const Snapshot& snapshot) {
  return eachRecord(snapshot, &restorationRunsOf);
}

}  // namespace corvane
