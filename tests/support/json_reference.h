#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "records/records.h"

namespace corvane::testing {

// The snapshot's JSON form as the JSON library writes it from a tree: the
// reference that the helper's own writer must match byte for byte.
inline std::string referenceEncoding(const Snapshot& snapshot) {
  using ordered = nlohmann::ordered_json;
  auto values = [](const ProxyValues& v) {
    ordered object{{"enabled", v.enabled()}, {"server", v.server()}, {"port", v.port()}};
    if (v.authenticated()) object["authenticated"] = *v.authenticated();
    return object;
  };
  ordered document = ordered::array();
  for (const auto& record : snapshot) {
    ordered element = {{"name", record.name()},
                       {"web", values(record.web())},
                       {"secure", values(record.secure())},
                       {"socks", values(record.socks())},
                       {"bypass", record.bypass()}};
    // The optional members, only when known.
    if (record.autoProxy()) element["autoProxy"] = *record.autoProxy();
    if (record.autoDiscovery()) element["autoDiscovery"] = *record.autoDiscovery();
    document.push_back(std::move(element));
  }
  return document.dump();
}

}  // namespace corvane::testing
