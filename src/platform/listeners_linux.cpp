// Linux: every socket of the caller's network namespace, with the user that
// made it, is listed in /proc/net/tcp and /proc/net/tcp6.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/listeners.h"

namespace corvane::platform {

std::optional<PortListeners> loopbackListeners(std::uint16_t port, uid_t owner, std::string& why) {
  PortListeners found;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(path);
    if (!file) {
      // A kernel without IPv6 has no tcp6 table.
      if (errno == ENOENT && std::strcmp(path, "/proc/net/tcp6") == 0) continue;
      why = std::string("cannot read ") + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    for (const uid_t uid : loopbackListenersInProcTable(text.str(), port)) {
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
