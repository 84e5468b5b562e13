#include "daemon/watch_env.h"

#include <utility>

#include "platform/endpoint_holder.h"

namespace corvane {

SystemWatchEnv::SystemWatchEnv(std::string dataDir) : dataDir_(std::move(dataDir)) {}

watch::Clock::time_point SystemWatchEnv::now() {
  return watch::Clock::now();
}

watch::EndpointLook endpointLook(const std::optional<platform::EndpointHolder>& holder,
                                 const std::string& why) {
  if (!holder) return {watch::EndpointLook::Kind::unknown, {}, why};
  if (holder->nobody()) return {watch::EndpointLook::Kind::nobody, {}, {}};
  if (!holder->undecided.empty())
    return {watch::EndpointLook::Kind::unknown, holder->users, holder->undecided, holder->pids};
  return {watch::EndpointLook::Kind::holder, holder->users, {}, holder->pids};
}

watch::EndpointLook SystemWatchEnv::lookAt(std::uint16_t port) {
  std::string why;
  const auto holder = platform::endpointHolder(port, why);
  return endpointLook(holder, why);
}

void SystemWatchEnv::watchChanges(bool on) {
  if (!on) {
    change_.reset();  // cancels the registration
  } else if (!change_) {
    change_.emplace();
  }
}

void SystemWatchEnv::tell(const Happening& happening) {
  record(dataDir_, happening);
}

}  // namespace corvane
