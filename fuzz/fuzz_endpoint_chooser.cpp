// The choice between the sockets listening on a port takes any set: each
// 20 bytes of input are one listener (its kind, a 16-byte address, its user,
// process and socket). The holder is the same in any order, names only users
// and processes that hold a winning socket, each once and ascending, and is
// undecided only where launchd holds a winning socket, whose own user it then
// leaves out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/endpoint_holder.h"

using corvane::platform::PortListener;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<PortListener> listeners;
  for (std::size_t at = 0; at + 20 <= size; at += 20) {
    const std::uint8_t* bytes = data + at;
    PortListener listener;
    listener.ipv6 = (bytes[0] & 1) != 0;
    listener.v6only = (bytes[0] & 2) != 0;
    // Mostly addresses of the right size, sometimes not.
    const std::size_t length = (bytes[0] & 4) != 0 ? bytes[0] % 17 : (listener.ipv6 ? 16 : 4);
    listener.address.assign(bytes + 1, bytes + 1 + length);
    listener.user = bytes[17] % 4;
    listener.pid = bytes[18] % 4;
    listener.socket = bytes[19] % 4;
    listeners.push_back(std::move(listener));
  }
  const auto holder = corvane::platform::loopbackConnectionHolder(listeners);
  std::vector<PortListener> reversed(listeners.rbegin(), listeners.rend());
  const auto again = corvane::platform::loopbackConnectionHolder(reversed);
  if (holder != again) std::abort();
  const auto winners = corvane::platform::loopbackWinners(listeners);
  const bool launchd = std::any_of(winners.begin(), winners.end(), [&](std::size_t at) {
    return listeners[at].pid == corvane::platform::kLaunchdPid;
  });
  if (!holder.undecided.empty() && !launchd) std::abort();
  if (!std::is_sorted(holder.users.begin(), holder.users.end()) ||
      std::adjacent_find(holder.users.begin(), holder.users.end()) != holder.users.end())
    std::abort();
  if (holder.users.empty() && holder.undecided.empty() && !winners.empty()) std::abort();
  if (winners.empty() && !holder.nobody()) std::abort();
  for (const uid_t user : holder.users) {
    if (std::none_of(winners.begin(), winners.end(), [&](std::size_t at) {
          return listeners[at].user == user &&
                 (holder.undecided.empty() || listeners[at].pid != corvane::platform::kLaunchdPid);
        }))
      std::abort();
  }
  return 0;
}
