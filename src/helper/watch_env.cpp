#include "helper/watch_env.h"

#include <unistd.h>

#include <ctime>
#include <utility>

#include "platform/endpoint_holder.h"
#include "snapshot/file.h"

namespace corvane {
namespace {

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  if (::gmtime_r(&now, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

SystemWatchEnv::SystemWatchEnv(std::string dataDir) : dataDir_(std::move(dataDir)) {}

watch::Clock::time_point SystemWatchEnv::now() {
  return watch::Clock::now();
}

watch::EndpointLook SystemWatchEnv::lookAt(std::uint16_t port) {
  std::string why;
  const auto holder = platform::endpointHolder(port, why);
  if (!holder) return {watch::EndpointLook::Kind::unknown, {}, why};
  if (holder->nobody()) return {watch::EndpointLook::Kind::nobody, {}, {}};
  return {watch::EndpointLook::Kind::holder, holder->users, {}};
}

void SystemWatchEnv::watchChanges(bool on) {
  if (!on) {
    change_.reset();  // cancels the registration
  } else if (!change_) {
    change_.emplace();
  }
}

void SystemWatchEnv::tell(const std::string& line) {
  const std::string stamped = utcNow() + " corvane-proxyhelper: " + line + "\n";
  const ssize_t ignored = ::write(STDERR_FILENO, stamped.data(), stamped.size());
  (void)ignored;
  try {
    replaceFile(dataDir_, dataDir_ + "/" + kWatchEventFile, stamped);
  } catch (...) {
    // The log line above stands; only the check's copy of it is missing.
  }
}

}  // namespace corvane
