#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// While the local proxy is on, the whole machine's web traffic goes to the
// local endpoint. Whoever holds it gets that traffic, so the daemon looks at
// it every few seconds and gives the user's settings back when a stranger
// holds it, or no one does for longer than a grace period that lets a proxy
// restart. Pure: the probe lives in the platform layer and the clock is
// passed in.
namespace corvane::watch {

using Clock = std::chrono::steady_clock;

// Who may serve the user's traffic: the served user, root, and the system
// accounts (user IDs 1 to 499, which only root can start a process as: the
// packaged proxies that root starts drop to one). Any other user is a
// stranger.
inline constexpr uid_t kLastSystemAccount = 499;

enum class Standing { servedUser, root, systemAccount, stranger };

Standing standingOf(uid_t user, uid_t owner);

// The user as the watch's lines name it: "the served user, user ID 501",
// "root", "a system account, user ID 102", "another user, user ID 502".
std::string describeUser(uid_t user, uid_t owner);

// What one look at the endpoint found.
struct EndpointLook {
  enum class Kind {
    nobody,   // nothing accepts a connection there
    holder,   // the connection is served by `users`
    unknown,  // the probe could not tell who serves it (`why` says why)
  };
  Kind kind = Kind::nobody;
  // More than one where processes of several users share the listening
  // socket, or several sockets are bound alike. For `unknown`, the users of
  // the listening socket that takes the connection, where the system names
  // them (it did not accept the watch's connection, or launchd alone holds
  // it): a stranger among them decides at once, anyone else only after the
  // grace.
  std::vector<uid_t> users;
  std::string why;
  // The processes that hold the listening socket, where the system tells:
  // the daemon looks again at once when one of them ends.
  std::vector<pid_t> pids{};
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
