// Linux: every socket of the caller's network namespace, with the user that
// made it, is listed in /proc/net/tcp and /proc/net/tcp6.
#include "platform/listeners.h"
#include "platform/proc_net_tcp.h"

namespace corvane::platform {

std::optional<PortListeners> loopbackListeners(std::uint16_t port, uid_t owner, std::string& why) {
  const auto tables = readProcTcpTables(why);
  if (!tables) return std::nullopt;
  PortListeners found;
  for (const std::string& table : *tables) {
    for (const uid_t uid : loopbackListenersInProcTable(table, port)) {
      if (uid == owner) {
        found.owners = true;
      } else {
        found.others.push_back(uid);
      }
    }
  }
  return found;
}

}  // namespace corvane::platform
