#include "snapshot/records.h"

namespace corvane {

std::string_view keyText(ProxyValues::CodingKeys key) {
  switch (key) {
    case ProxyValues::CodingKeys::enabled:
      return "enabled";
    case ProxyValues::CodingKeys::server:
      return "server";
    case ProxyValues::CodingKeys::port:
      return "port";
  }
  return {};
}

std::string_view keyText(ProxySnapshot::CodingKeys key) {
  switch (key) {
    case ProxySnapshot::CodingKeys::name:
      return "name";
    case ProxySnapshot::CodingKeys::web:
      return "web";
    case ProxySnapshot::CodingKeys::secure:
      return "secure";
    case ProxySnapshot::CodingKeys::socks:
      return "socks";
    case ProxySnapshot::CodingKeys::bypass:
      return "bypass";
    case ProxySnapshot::CodingKeys::autoProxy:
      return "autoProxy";
    case ProxySnapshot::CodingKeys::autoDiscovery:
      return "autoDiscovery";
  }
  return {};
}

// Exact, case-sensitive matches only: "Name" or "proxy_port" are not keys.
std::optional<ProxyValues::CodingKeys> proxyValuesKey(std::string_view text) {
  for (const auto key : {ProxyValues::CodingKeys::enabled, ProxyValues::CodingKeys::server,
                         ProxyValues::CodingKeys::port}) {
    if (keyText(key) == text) return key;
  }
  return std::nullopt;
}

std::optional<ProxySnapshot::CodingKeys> proxySnapshotKey(std::string_view text) {
  for (const auto key : {ProxySnapshot::CodingKeys::name, ProxySnapshot::CodingKeys::web,
                         ProxySnapshot::CodingKeys::secure, ProxySnapshot::CodingKeys::socks,
                         ProxySnapshot::CodingKeys::bypass, ProxySnapshot::CodingKeys::autoProxy,
                         ProxySnapshot::CodingKeys::autoDiscovery}) {
    if (keyText(key) == text) return key;
  }
  return std::nullopt;
}

}  // namespace corvane
