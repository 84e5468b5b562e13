#include "switched_port.h"

#include <utility>
#include <vector>

#include "request.h"

namespace corvane::proxyctl {

std::optional<std::uint16_t> switchedPort(const LiveSettings& live) {
  std::vector<std::pair<std::uint16_t, std::size_t>> counted;  // in the order first seen
  for (const ServiceView& service : live.services) {
    if (service.disabled || !service.unread.empty()) continue;
    for (const ProxyValues* kind : {&service.web, &service.secure, &service.socks}) {
      if (!kind->enabled() || kind->server() != protocol::kLocalHost || kind->port() < 1 ||
          kind->port() > 65535)
        continue;
      const auto port = static_cast<std::uint16_t>(kind->port());
      bool seen = false;
      for (auto& [known, count] : counted) {
        if (known == port) {
          ++count;
          seen = true;
        }
      }
      if (!seen) counted.emplace_back(port, 1);
    }
  }
  std::optional<std::uint16_t> most;
  std::size_t mostCount = 0;
  for (const auto& [port, count] : counted) {
    if (count > mostCount) {
      most = port;
      mostCount = count;
    }
  }
  return most;
}

std::optional<protocol::Target> askTarget(uid_t owner) {
  const Answer answer = ask(owner, protocol::kTarget);
  if (!answer.reached) return std::nullopt;
  return protocol::parseTargetLine(answer.reply);
}

}  // namespace corvane::proxyctl
