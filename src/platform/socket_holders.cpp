// The part of the search for a socket's holders that reads no system table,
// so that it is tested and fuzzed everywhere.
#include "platform/socket_holders.h"

#include <string>

namespace corvane::platform {

bool isSocketLink(std::string_view link, std::uint64_t inode) {
  return link == "socket:[" + std::to_string(inode) + "]";
}

}  // namespace corvane::platform
