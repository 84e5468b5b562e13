#include "watch/endpoint.h"

namespace corvane::watch {
namespace {

std::string endpointText(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

std::string seconds(Clock::duration span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
}

// "root", or each user as describeUser says, joined.
std::string describeUsers(const std::vector<uid_t>& users, uid_t owner) {
  std::string text;
  for (std::size_t at = 0; at < users.size(); ++at) {
    if (at > 0) text += at + 1 == users.size() ? " and " : ", ";
    text += describeUser(users[at], owner);
  }
  return text;
}

}  // namespace

Standing standingOf(uid_t user, uid_t owner) {
  if (user == owner) return Standing::servedUser;
  if (user == 0) return Standing::root;
  if (user <= kLastSystemAccount) return Standing::systemAccount;
  return Standing::stranger;
}

std::string describeUser(uid_t user, uid_t owner) {
  const std::string id = "user ID " + std::to_string(user);
  switch (standingOf(user, owner)) {
    case Standing::servedUser:
      return "the served user, " + id;
    case Standing::root:
      return "root";
    case Standing::systemAccount:
      return "a system account, " + id;
    case Standing::stranger:
      break;
  }
  return "another user, " + id;
}

EndpointVerdict judgeEndpoint(EndpointWatchState& state, const EndpointLook& look,
                              Clock::time_point now, Clock::duration grace, uid_t owner,
                              std::uint16_t port) {
  // A stranger receives everyone's traffic from the first connection on: no
  // grace, whether it accepted the watch's connection or only listens where
  // connections go.
  if (look.kind != EndpointLook::Kind::nobody) {
    for (const uid_t user : look.users) {
      if (standingOf(user, owner) != Standing::stranger) continue;
      state.unservedSince.reset();
      std::string reason = endpointText(port) + " is held by " + describeUser(user, owner) +
                           ", not by the proxy of user ID " + std::to_string(owner);
      if (look.kind == EndpointLook::Kind::unknown) reason += " (" + look.why + ")";
      return {true, reason};
    }
  }
  if (look.kind == EndpointLook::Kind::holder && !look.users.empty()) {
    state.unservedSince.reset();
    return {};
  }
  if (!state.unservedSince) state.unservedSince = now;
  if (now - *state.unservedSince < grace) return {};
  // The spell goes on until someone holds the endpoint: a give-back that
  // fails is tried again at the next look, not after another grace.
  const std::string waited = seconds(now - *state.unservedSince);
  if (look.kind == EndpointLook::Kind::nobody)
    return {true, "nothing has listened at " + endpointText(port) + " for " + waited};
  std::string why = look.why;
  if (!look.users.empty())
    why += "; the listening socket is held by " + describeUsers(look.users, owner);
  return {true, "who holds " + endpointText(port) + " could not be told for " + waited + " (" +
                    why + ")"};
}

}  // namespace corvane::watch
