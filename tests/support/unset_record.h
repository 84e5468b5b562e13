#pragma once

#include <string>

#include "records/records.h"

namespace corvane::testing {

// A service's record with every proxy off and no bypass list: for tables
// that judge records by their names alone.
inline ProxySnapshot unsetRecord(const std::string& name) {
  const ProxyValues unset(false, "", 0);
  return ProxySnapshot(name, unset, unset, unset, {});
}

}  // namespace corvane::testing
