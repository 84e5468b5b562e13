#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "networksetup/tool.h"

namespace corvane::testing {

// The network configuration tool in memory, for unit tests of the run order
// and the roll-back: it keeps each service's settings, answers the queries
// in the real tool's shapes, writes what the setting runs say, logs every
// run, and can fail the setting run of a chosen number.
class MemoryTool final : public Tool {
 public:
  struct Proxy {
    bool enabled = false;
    std::string server;
    int port = 0;
  };
  struct Service {
    std::string name;
    Proxy web, secure, socks;
    std::vector<std::string> bypass;
    bool autoProxy = false;
    bool autoDiscovery = false;
    bool disabled = false;  // listed with the tool's mark; its settings still read and written
  };

  explicit MemoryTool(std::vector<Service> services) : services_(std::move(services)) {}

  std::string run(const ToolArgs& args) override;
  std::string query(const ToolArgs& args) override;
  void apply(const ToolArgs& args) override;

  // A service that appears, listed after the others.
  void add(Service service) { services_.push_back(std::move(service)); }
  // The service is deleted: it is listed no more, and a run naming it fails.
  void remove(const std::string& name) {
    std::erase_if(services_, [&name](const Service& service) { return service.name == name; });
  }

  // The service is disabled: listed with the mark, and still there.
  void disable(const std::string& name) { service(name).disabled = true; }
  // From now on the listing prints `output` as it is, whatever the services;
  // std::nullopt brings back the services' own listing.
  void listAs(std::optional<std::string> output) { listing_ = std::move(output); }

  // The setting run `number` (counted from 0 among the setting runs from
  // now) fails, with a HelperFailure, and changes nothing. Called again, it
  // adds another failing run.
  void failSetting(std::size_t number) { failing_.insert(settingsRun_ + number); }

  // Every run, in order, of any kind; and the setting runs alone.
  const std::vector<ToolArgs>& runs() const { return runs_; }
  const std::vector<ToolArgs>& settings() const { return settings_; }

 private:
  Service& service(const std::string& name);

  std::vector<Service> services_;
  std::vector<ToolArgs> runs_;
  std::vector<ToolArgs> settings_;
  std::size_t settingsRun_ = 0;
  std::set<std::size_t> failing_;
  std::optional<std::string> listing_;
};

}  // namespace corvane::testing
