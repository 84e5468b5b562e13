#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol.h"
#include "records/records.h"
#include "request.h"

namespace corvane::proxyctl {

// One network service as the tool shows it to its user, read as it is now.
struct ServiceView {
  std::string name;
  bool disabled = false;
  ProxyValues web{false, {}, 0};
  ProxyValues secure{false, {}, 0};
  ProxyValues socks{false, {}, 0};
  bool autoProxy = false;      // automatic proxy configuration (a PAC URL) in use
  bool autoDiscovery = false;  // proxy auto-discovery in use
  std::vector<std::string> bypass;
  std::string unread;  // why its settings could not be read; empty when they were
};

// Every network service, in the tool's order, or why they could not be listed.
struct LiveSettings {
  std::vector<ServiceView> services;
  std::string unread;  // the listing failed: why; empty when it did not
};

// No line of the table is wider than this many terminal columns.
inline constexpr std::size_t kTableWidth = 100;

// Points all three proxy kinds at the local proxy at `port`, with automatic
// configuration and discovery off: what `enable` makes of a service.
bool switchedToLocalProxy(const ServiceView& service, std::uint16_t port = protocol::kLocalPort);

// What the closing line of `status --verbose` tells to run, after what was
// asked last.
struct NextStep {
  std::string enable;   // the command that switches the services
  std::string restore;  // the command that gives the user's settings back
  // The last request was a restore that failed: the services it wrote back
  // are the user's own again while the snapshot is kept, and what the user
  // wants is the restore again (and the administrator's --check, which says
  // why it failed), not an enable.
  bool afterFailedRestore = false;
};

// Whether the helper's `why` line tells of a restore that failed: a restore
// request's, or the watch's give-back.
bool tellsOfAFailedRestore(std::string_view why);

// What `status --verbose` prints: the helper's answer, or why there is none;
// a row of one or more lines per service, every text from the tool escaped,
// cells that are too wide cut with an ellipsis, the rest wrapped. While ON,
// every enabled service that is not switched is marked "!", and a closing
// line counts them and names what to run (`next`). With `target` (the
// helper's answer), a line says what an enable switches to, and the services
// are judged at its port in effect; without, at `port`.
std::vector<std::string> statusTable(const Answer& answer, const LiveSettings& live,
                                     const NextStep& next,
                                     const std::optional<protocol::Target>& target = std::nullopt,
                                     std::uint16_t port = protocol::kLocalPort);

// The exit status of `status --verbose`: that of `status`, but 1 instead of 0
// when some settings could not be read.
int verboseExitStatus(const Answer& answer, const LiveSettings& live);

}  // namespace corvane::proxyctl
