#include "records/records.h"

namespace corvane {

std::vector<std::string> namesOf(const Snapshot& snapshot) {
  std::vector<std::string> names;
  names.reserve(snapshot.size());
  for (const auto& record : snapshot) names.push_back(record.name());
  return names;
}

std::string_view keyText(ProxyValues::CodingKeys key) {
  switch (key) {
    case ProxyValues::CodingKeys::enabled:
      return "enabled";
    case ProxyValues::CodingKeys::server:
      return "server";
    case ProxyValues::CodingKeys::port:
      return "port";
    case ProxyValues::CodingKeys::authenticated:
      return "authenticated";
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

}  // namespace corvane
