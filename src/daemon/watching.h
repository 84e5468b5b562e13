#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/watch_env.h"
#include "daemon/watch_settings.h"
#include "watch/endpoint.h"

namespace corvane {

class CorvaneProxyService;

// The daemon's own guard while a snapshot is held: it takes its turns between
// requests on the serving thread, so it never runs beside one. When nothing
// is held it has no turn at all and costs nothing. It reaches the system only
// through `env` (time, endpoint probe, notices, its lines) and the service
// (the snapshot and the tool).
class Watching {
 public:
  // Both must outlive the watch.
  Watching(CorvaneProxyService& service, WatchEnv& env, WatchSettings settings);

  // Looks again whether a snapshot is held: at the start, and after every
  // request that may have changed it.
  void refresh();

  // Milliseconds until the next look is due (0: now), or -1 when none is.
  int dueIn() const;

  // Takes the looks that are due.
  void step();

  // The descriptor that the system makes readable when the network
  // configuration changes, while a snapshot is held; -1 otherwise, or where
  // the system sends no such notice.
  int changeFd() const { return held_ ? env_.changeFd() : -1; }
  // The descriptor is readable: after a notice, the services are listed
  // again shortly, once the burst of changes that one event brings has passed.
  void changed();

  // Readable when the process that held the endpoint at the last look has
  // ended, while a snapshot is held; -1 otherwise.
  int exitFd() const { return held_ ? env_.exitFd() : -1; }
  // The descriptor is readable: the endpoint is looked at now.
  void holderEnded();

 private:
  void lookAtEndpoint(watch::Clock::time_point now);
  void lookAtServices();
  // Tells a failure, unless it is the one told last.
  void failed(const std::string& why);
  // Has the system wake the daemon when one of `pids` ends, unless they are
  // those watched already.
  void watchExits(const std::vector<pid_t>& pids);

  CorvaneProxyService& service_;
  WatchEnv& env_;
  const WatchSettings settings_;
  bool held_ = false;
  std::uint16_t port_ = 0;  // the port in effect at the last refresh
  watch::EndpointWatchState endpoint_;
  watch::Clock::time_point nextEndpointLook_{};
  watch::Clock::time_point nextServicesLook_{};
  std::string lastFailure_;         // a failed action is told once, not at every look
  std::vector<pid_t> watchedPids_;  // whose end wakes the daemon
};

}  // namespace corvane
