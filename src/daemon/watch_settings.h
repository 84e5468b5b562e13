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
  // While the endpoint is unserved or cannot be told, the watch looks this
  // often (or at `interval`, if that is sooner), until someone serves it or
  // the grace ends: a stranger who takes the port after the proxy stops is
  // found within a fraction of a second, not at the next look.
  std::chrono::milliseconds quick{250};
};

}  // namespace corvane
