#include "common/protocol.h"

namespace corvane::protocol {

std::string localEndpoint() {
  return std::string(kLocalHost) + ":" + std::to_string(kLocalPort);
}

std::string socketPath(std::string_view dir, std::uint32_t owner) {
  return std::string(dir) + "/corvane-proxy-" + std::to_string(owner) + ".sock";
}

}  // namespace corvane::protocol
