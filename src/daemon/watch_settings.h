#pragma once

#include <chrono>
#include <cstdint>

namespace corvane {

// The watch's times unless the command line gives others, in whole seconds:
// how often it looks at the local endpoint, how long the endpoint may go
// unserved (a proxy that restarts), and how often it lists the services.
inline constexpr std::uint32_t kWatchIntervalSeconds = 5;
inline constexpr std::uint32_t kWatchGraceSeconds = 30;
inline constexpr std::uint32_t kServicesIntervalSeconds = 60;

// How often the daemon's watch looks, while the local proxy is on.
struct WatchSettings {
  std::chrono::seconds interval{kWatchIntervalSeconds};  // at the local endpoint
  std::chrono::seconds grace{kWatchGraceSeconds};        // an unserved endpoint is borne this long
  std::chrono::seconds services{kServicesIntervalSeconds};  // at the list of network services
  // After a notice of a network change, the services are listed this much
  // later, so that one listing covers the whole burst.
  std::chrono::seconds settle{3};
};

}  // namespace corvane
