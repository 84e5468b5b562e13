#include "watch/endpoint.h"

namespace corvane::watch {
namespace {

std::string endpointText(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

std::string seconds(Clock::duration span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
}

}  // namespace

EndpointVerdict judgeEndpoint(EndpointWatchState& state, const EndpointLook& look,
                              Clock::time_point now, Clock::duration grace, uid_t owner,
                              std::uint16_t port) {
  if (look.kind == EndpointLook::Kind::holder && !look.users.empty()) {
    state.unservedSince.reset();
    // The owner's listener is the proxy, and root runs nothing a stranger
    // controls. Anyone else receives everyone's traffic from the first
    // connection on: no grace.
    for (const uid_t user : look.users) {
      if (user == owner || user == 0) continue;
      return {true, endpointText(port) + " is held by user ID " + std::to_string(user) +
                        ", not by the proxy of user ID " + std::to_string(owner)};
    }
    return {};
  }
  if (!state.unservedSince) state.unservedSince = now;
  if (now - *state.unservedSince < grace) return {};
  // The spell goes on until someone holds the endpoint: a give-back that
  // fails is tried again at the next look, not after another grace.
  const std::string waited = seconds(now - *state.unservedSince);
  if (look.kind == EndpointLook::Kind::nobody)
    return {true, "nothing has listened at " + endpointText(port) + " for " + waited};
  return {true, "who holds " + endpointText(port) + " could not be told for " + waited + " (" +
                    look.why + ")"};
}

}  // namespace corvane::watch
