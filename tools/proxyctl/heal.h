#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace corvane::proxyctl {

// What a connection attempt to the local proxy endpoint, 127.0.0.1:7897, shows.
enum class Endpoint {
  listening,  // accepted, or held in a full queue: something serves it
  silent,     // refused: nothing listens
  unknown,    // the attempt itself failed; `why` says how
};

// One short, non-blocking connection attempt to the local proxy endpoint.
Endpoint probeLocalProxy(std::chrono::milliseconds timeout, std::string& why);

// Gives the user's own settings back when the local proxy is switched on but
// nothing has listened at its endpoint for `grace`. Returns 0 when there was
// nothing to do or the settings were given back, 1 when the check or the
// restore failed, 3 when the helper could not be reached.
int heal(uid_t owner, std::chrono::milliseconds grace);

}  // namespace corvane::proxyctl
