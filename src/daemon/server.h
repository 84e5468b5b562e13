#pragma once

#include "daemon/watch_settings.h"
#include "service/service.h"

namespace corvane {

// The daemon: start-up checks, socket set-up, then serving the service's
// owner, with the watch between requests, until the stop signal (SIGTERM)
// arrives; returns then, after the request in flight. Throws only during
// start-up.
void serve(CorvaneProxyService& service, const WatchSettings& watch = {});

}  // namespace corvane
