#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/network_change.h"
#include "watch/endpoint.h"

namespace corvane {

class CorvaneProxyService;

// How often the daemon's watch looks, while the local proxy is on.
struct WatchSettings {
  std::chrono::seconds interval{5};   // at the local endpoint
  std::chrono::seconds grace{30};     // an unserved endpoint is borne this long
  std::chrono::seconds services{60};  // at the list of network services
  // After a notice of a network change, the services are listed this much
  // later, so that one listing covers the whole burst.
  std::chrono::seconds settle{3};
};

// The daemon's own guard while a snapshot is held: it takes its turns between
// requests on the serving thread, so it never runs beside one. When nothing
// is held it has no turn at all and costs nothing.
class Watching {
 public:
  Watching(CorvaneProxyService& service, WatchSettings settings);

  // Looks again whether a snapshot is held: at the start, and after every
  // request that may have changed it.
  void refresh();

  // Milliseconds until the next look is due (0: now), or -1 when none is.
  int dueIn(watch::Clock::time_point now) const;

  // Takes the looks that are due.
  void step(watch::Clock::time_point now);

  // The descriptor that the system makes readable when the network
  // configuration changes, while a snapshot is held; -1 otherwise, or where
  // the system sends no such notice.
  int changeFd() const { return held_ ? change_.fd() : -1; }
  // The notice came: the services are listed again shortly, once the burst
  // of changes that one event brings has passed.
  void changed(watch::Clock::time_point now);

 private:
  void lookAtEndpoint(watch::Clock::time_point now);
  void lookAtServices();
  // The one line the daemon writes on its own, on standard error (launchd's
  // log file), and the same line kept for the administrator's check.
  void tell(const std::string& line);

  CorvaneProxyService& service_;
  const WatchSettings settings_;
  bool held_ = false;
  watch::EndpointWatchState endpoint_;
  watch::Clock::time_point nextEndpointLook_{};
  watch::Clock::time_point nextServicesLook_{};
  platform::NetworkChangeWatch change_;
  std::string lastFailure_;  // a failed action is told once, not at every look
};

// The name of the file in the data directory that keeps the watch's last line.
inline constexpr const char* kWatchEventFile = "last-watch-event";

}  // namespace corvane
