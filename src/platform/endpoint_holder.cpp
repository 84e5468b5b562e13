// The judging half of endpointHolder, the same on every platform so that it
// is tested everywhere.
#include "platform/endpoint_holder.h"

#include <algorithm>
#include <cstring>

#include "platform/loopback.h"

namespace corvane::platform {
namespace {

bool allZero(const unsigned char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

// How specifically a listener takes a connection to 127.0.0.1: higher wins,
// 0 never takes it.
int loopbackRank(const PortListener& listener) {
  const std::vector<unsigned char>& address = listener.address;
  if (!listener.ipv6) {
    if (address.size() != 4) return 0;
    if (isIpv4Loopback(address.data(), address.size())) return 3;
    return isIpv4Wildcard(address.data(), address.size()) ? 2 : 0;
  }
  if (listener.v6only || address.size() != 16) return 0;
  if (isIpv4Loopback(address.data(), address.size())) return 3;
  if (allZero(address.data(), 16)) return 1;
  // ::ffff:0.0.0.0 is the IPv4 wildcard, taken by an IPv6 socket: xnu ranks
  // it with the IPv6 wildcard.
  return isIpv4Wildcard(address.data(), address.size()) ? 1 : 0;
}

}  // namespace

std::vector<std::size_t> loopbackWinners(const std::vector<PortListener>& listeners) {
  int best = 0;
  for (const PortListener& listener : listeners) best = std::max(best, loopbackRank(listener));
  std::vector<std::size_t> winners;
  if (best == 0) return winners;
  for (std::size_t at = 0; at < listeners.size(); ++at) {
    if (loopbackRank(listeners[at]) == best) winners.push_back(at);
  }
  return winners;
}

EndpointHolder loopbackConnectionHolder(const std::vector<PortListener>& listeners) {
  const std::vector<std::size_t> winners = loopbackWinners(listeners);
  std::vector<std::uint64_t> heldByOthers;
  for (const std::size_t at : winners) {
    if (listeners[at].pid != kLaunchdPid) heldByOthers.push_back(listeners[at].socket);
  }
  EndpointHolder holder;
  for (const std::size_t at : winners) {
    if (std::find(heldByOthers.begin(), heldByOthers.end(), listeners[at].socket) ==
        heldByOthers.end()) {
      holder.undecided =
          "a socket that only launchd holds takes the connection: it stands for a job of "
          "launchd's, whose user cannot be told";
    }
  }
  for (const std::size_t at : winners) {
    // launchd's own user, root, stands for no job then: only the others are
    // named, for a stranger among them decides all the same.
    if (!holder.undecided.empty() && listeners[at].pid == kLaunchdPid) continue;
    holder.users.push_back(listeners[at].user);
    holder.pids.push_back(listeners[at].pid);
  }
  const auto ascendingOnce = [](auto& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
  };
  ascendingOnce(holder.users);
  ascendingOnce(holder.pids);
  return holder;
}

}  // namespace corvane::platform
