// macOS: as root the daemon can look into every process. libproc lists the
// TCP sockets listening on the port, each with the user of a process that
// holds it (platform/libproc_sockets_macos.cpp), and loopbackConnectionHolder
// picks those a connection to 127.0.0.1 reaches, by the rule of xnu's
// in_pcblookup_hash. Nothing is connected, so the listener's owner sees
// nothing of the watch. A look checks only the sockets that won the last
// full walk, which runs again when one of them changed and every minute
// (EndpointCache): a walk costs one proc_pidfdinfo per socket descriptor on
// the machine.
#include <chrono>
#include <memory>

#include "platform/endpoint_holder.h"
#include "platform/listener_walk.h"

namespace corvane::platform {

std::optional<EndpointHolder> endpointHolder(std::uint16_t port, std::string& why) {
  // The daemon looks from its one serving thread.
  static const std::unique_ptr<SystemProcessTable> table = systemProcessTable();
  static EndpointCache cache;
  return cache.look(*table, port, std::chrono::steady_clock::now(), why);
}

}  // namespace corvane::platform
