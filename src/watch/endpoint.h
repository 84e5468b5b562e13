#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// While the local proxy is on, the whole machine's web traffic goes to the
// local endpoint. Whoever holds it gets that traffic, so the daemon looks at
// it every few seconds and gives the user's settings back when it is held by
// anyone but the served user (or root), or by no one for longer than a grace
// period that lets a proxy restart. Pure: the probe lives in the platform
// layer and the clock is passed in.
namespace corvane::watch {

using Clock = std::chrono::steady_clock;

// What one look at the endpoint found.
struct EndpointLook {
  enum class Kind {
    nobody,   // nothing accepts a connection there
    holder,   // the listener that a connection reaches belongs to `users`
    unknown,  // the probe could not tell (`why` says why)
  };
  Kind kind = Kind::nobody;
  // More than one where processes of several users share the listening
  // socket, or several sockets are bound alike.
  std::vector<uid_t> users;
  std::string why;
};

// Carried from one look to the next.
struct EndpointWatchState {
  // When the endpoint was first found without the served user's proxy.
  std::optional<Clock::time_point> unservedSince;
};

// What to do after a look: give the settings back, with the reason in words
// for the daemon's log, or nothing.
struct EndpointVerdict {
  bool giveBack = false;
  std::string reason;

  bool operator==(const EndpointVerdict&) const = default;
};

EndpointVerdict judgeEndpoint(EndpointWatchState& state, const EndpointLook& look,
                              Clock::time_point now, Clock::duration grace, uid_t owner,
                              std::uint16_t port);

}  // namespace corvane::watch
