#pragma once

#include <cstdio>
#include <string>

namespace corvane::proxyctl {

// A message of the client's own, on standard error and named as the client.
inline void complain(const std::string& text) {
  std::fprintf(stderr, "corvane-proxyctl: %s\n", text.c_str());
}

}  // namespace corvane::proxyctl
