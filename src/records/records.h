#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One proxy kind (web, secure web or SOCKS) of one network service.
class ProxyValues {
 public:
  // `authenticated` is an optional member: a record from an older file lacks it.
  enum class CodingKeys { enabled, server, port, authenticated };

  ProxyValues(bool enabled, std::string server, std::int64_t port,
              std::optional<bool> authenticated = std::nullopt)
      : enabled_(enabled), server_(std::move(server)), port_(port), authenticated_(authenticated) {}

  bool enabled() const { return enabled_; }
  const std::string& server() const { return server_; }
  std::int64_t port() const { return port_; }
  // The proxy asked for a user name and password ("Authenticated Proxy
  // Enabled"); nothing when not recorded. The password itself is never
  // readable by the tool, so it is never saved.
  std::optional<bool> authenticated() const { return authenticated_; }

  friend bool operator==(const ProxyValues&, const ProxyValues&) = default;

 private:
  bool enabled_;
  std::string server_;
  std::int64_t port_;
  std::optional<bool> authenticated_;
};

// Everything saved about one network service. Whether automatic proxy
// configuration (a PAC URL) and proxy auto-discovery were on is known only
// for records captured by a helper that reads them; a record from an older
// file has neither, and then both are left as they are.
class ProxySnapshot {
 public:
  // The last two are optional members: a record may lack them.
  enum class CodingKeys { name, web, secure, socks, bypass, autoProxy, autoDiscovery };

  ProxySnapshot(std::string name, ProxyValues web, ProxyValues secure, ProxyValues socks,
                std::vector<std::string> bypass, std::optional<bool> autoProxy = std::nullopt,
                std::optional<bool> autoDiscovery = std::nullopt)
      : name_(std::move(name)),
        web_(std::move(web)),
        secure_(std::move(secure)),
        socks_(std::move(socks)),
        bypass_(std::move(bypass)),
        autoProxy_(autoProxy),
        autoDiscovery_(autoDiscovery) {}

  const std::string& name() const { return name_; }
  const ProxyValues& web() const { return web_; }
  const ProxyValues& secure() const { return secure_; }
  const ProxyValues& socks() const { return socks_; }
  const std::vector<std::string>& bypass() const { return bypass_; }
  // Automatic proxy configuration was on; nothing when not recorded.
  std::optional<bool> autoProxy() const { return autoProxy_; }
  // Proxy auto-discovery was on; nothing when not recorded.
  std::optional<bool> autoDiscovery() const { return autoDiscovery_; }

  friend bool operator==(const ProxySnapshot&, const ProxySnapshot&) = default;

 private:
  std::string name_;
  ProxyValues web_;
  ProxyValues secure_;
  ProxyValues socks_;
  std::vector<std::string> bypass_;
  std::optional<bool> autoProxy_;
  std::optional<bool> autoDiscovery_;
};

// One record per network service, in the order the tool lists them.
using Snapshot = std::vector<ProxySnapshot>;

// The service names of a snapshot's records, in order.
std::vector<std::string> namesOf(const Snapshot& snapshot);

// A member's name in the file: its field's name, exactly.
std::string_view keyText(ProxyValues::CodingKeys key);
std::string_view keyText(ProxySnapshot::CodingKeys key);

}  // namespace corvane
