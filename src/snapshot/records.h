#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One proxy kind (web, secure web or SOCKS) of one network service.
class ProxyValues {
 public:
  enum class CodingKeys { enabled, server, port };

  ProxyValues(bool enabled, std::string server, std::int64_t port)
      : enabled_(enabled), server_(std::move(server)), port_(port) {}

  bool enabled() const { return enabled_; }
  const std::string& server() const { return server_; }
  std::int64_t port() const { return port_; }

  friend bool operator==(const ProxyValues&, const ProxyValues&) = default;

 private:
  bool enabled_;
  std::string server_;
  std::int64_t port_;
};

// Everything saved about one network service.
class ProxySnapshot {
 public:
  enum class CodingKeys { name, web, secure, socks, bypass };

  ProxySnapshot(std::string name, ProxyValues web, ProxyValues secure, ProxyValues socks,
                std::vector<std::string> bypass)
      : name_(std::move(name)),
        web_(std::move(web)),
        secure_(std::move(secure)),
        socks_(std::move(socks)),
        bypass_(std::move(bypass)) {}

  const std::string& name() const { return name_; }
  const ProxyValues& web() const { return web_; }
  const ProxyValues& secure() const { return secure_; }
  const ProxyValues& socks() const { return socks_; }
  const std::vector<std::string>& bypass() const { return bypass_; }

  friend bool operator==(const ProxySnapshot&, const ProxySnapshot&) = default;

 private:
  std::string name_;
  ProxyValues web_;
  ProxyValues secure_;
  ProxyValues socks_;
  std::vector<std::string> bypass_;
};

// One record per network service, in the order the tool lists them.
using Snapshot = std::vector<ProxySnapshot>;

// A member's name in the file: its field's name, exactly.
std::string_view keyText(ProxyValues::CodingKeys key);
std::string_view keyText(ProxySnapshot::CodingKeys key);

}  // namespace corvane
