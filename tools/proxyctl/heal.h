#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane::proxyctl {

// What a connection attempt to the local proxy endpoint, 127.0.0.1:PORT, shows.
enum class Endpoint {
  listening,  // accepted: something listens
  slow,       // no answer in time: a listener's full queue, or nothing certain
  silent,     // refused: nothing listens
  unknown,    // the attempt itself failed; `why` says how
};

// One short, non-blocking connection attempt to 127.0.0.1:`port`.
Endpoint probeLocalProxy(std::uint16_t port, std::chrono::milliseconds timeout, std::string& why);

// "user ID 502 (name)", the account name escaped for a terminal; without a
// name, "user ID 502".
std::string userText(uid_t uid, const char* name);

// Gives the user's own settings back when the local proxy is switched on but
// no socket of the owner's (or root's, or a system account's) has been seen to take connections to
// its endpoint for `grace` (127.0.0.1 at the port that the switched services
// point at: switchedPort, else the helper's port in effect), or at once when another user's socket
// takes them: judged by platform::endpointHolder, as the daemon judges it. Returns 0 when there was
// nothing to do, the settings were given back or the caller is not `owner`
// (nothing is done then, quietly), 1 when the check or the
// restore failed, 3 when the helper could not be reached.
int heal(uid_t owner, std::chrono::milliseconds grace);

}  // namespace corvane::proxyctl
