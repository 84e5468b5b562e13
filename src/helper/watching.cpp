#include "helper/watching.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/protocol.h"
#include "helper/findings.h"
#include "helper/service.h"
#include "platform/endpoint_holder.h"
#include "snapshot/file.h"
#include "snapshot/json.h"
#include "switching/limits.h"

namespace corvane {
namespace {

using watch::Clock;

watch::EndpointLook lookAt(std::uint16_t port) {
  std::string why;
  const auto holder = platform::endpointHolder(port, why);
  if (!holder) return {watch::EndpointLook::Kind::unknown, {}, why};
  if (holder->nobody()) return {watch::EndpointLook::Kind::nobody, {}, {}};
  return {watch::EndpointLook::Kind::holder, holder->users, {}};
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  if (::gmtime_r(&now, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

int millisecondsUntil(Clock::time_point due, Clock::time_point now) {
  if (due <= now) return 0;
  // Rounded up, so that a wait never ends just before the look is due.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return static_cast<int>(std::min<long long>(wait, 24 * 3600 * 1000));
}

}  // namespace

Watching::Watching(CorvaneProxyService& service, WatchSettings settings)
    : service_(service), settings_(settings) {}

void Watching::refresh() {
  const bool was = held_;
  try {
    held_ = service_.held();
  } catch (...) {
    held_ = true;  // cannot tell: keep looking rather than leave the endpoint unguarded
  }
  if (held_ && !was) {
    // A new watch: the proxy gets its full grace from now, and the services
    // were just listed by the enable that made the snapshot.
    const Clock::time_point now = Clock::now();
    endpoint_ = {};
    nextEndpointLook_ = now;
    nextServicesLook_ = now + settings_.services;
    change_.drain();  // notices from before are about what the enable saw
    lastFailure_.clear();
  }
}

int Watching::dueIn(Clock::time_point now) const {
  if (!held_) return -1;
  return millisecondsUntil(std::min(nextEndpointLook_, nextServicesLook_), now);
}

void Watching::changed(Clock::time_point now) {
  if (!change_.drain() || !held_) return;
  nextServicesLook_ = std::min(nextServicesLook_, now + settings_.settle);
}

void Watching::step(Clock::time_point now) {
  if (held_ && now >= nextEndpointLook_) {
    nextEndpointLook_ = now + settings_.interval;
    lookAtEndpoint(now);
  }
  if (held_ && now >= nextServicesLook_) {
    nextServicesLook_ = now + settings_.services;
    lookAtServices();
  }
}

void Watching::lookAtServices() {
  // One tool run while nothing changes: the listing, against the names in
  // the file, which is read without a second listing.
  std::vector<std::string> fresh;
  try {
    const ServiceNameSet known(namesOf(decodeSnapshot(readSnapshotFile(service_.backup()))));
    for (std::string& name : service_.services()) {
      if (!known.contains(name)) fresh.push_back(std::move(name));
    }
  } catch (...) {
    return;  // a failed listing or an unreadable file: a request will tell
  }
  if (fresh.empty()) return;

  std::string names;
  for (const auto& name : fresh) names += (names.empty() ? "" : ", ") + quotedName(name);
  // Only the new services are switched: what the user changed on a held one
  // while the proxy is on stays, until a repeat enable.
  Snapshot added;
  try {
    std::vector<std::string> live;
    Snapshot held = service_.load(&live);
    added = service_.takeIn(held, live).added;
    if (added.empty()) return;
  } catch (...) {
    const std::string why = "could not take in " + names + "; nothing was saved or switched";
    if (lastFailure_ != why) tell(why);
    lastFailure_ = why;
    return;
  }
  try {
    service_.enable(added);
    lastFailure_.clear();
    tell("switched the new network services " + names + " to the local proxy");
  } catch (...) {
    try {
      service_.restore(added);
    } catch (...) {
    }
    const std::string why = "could not switch the new network services " + names +
                            "; their own settings were written back, and a repeat enable "
                            "switches them";
    tell(why);
    lastFailure_ = why;
  }
}

void Watching::lookAtEndpoint(Clock::time_point now) {
  const watch::EndpointVerdict verdict =
      watch::judgeEndpoint(endpoint_, lookAt(protocol::kLocalPort), now, settings_.grace,
                           service_.owner(), protocol::kLocalPort);
  if (!verdict.giveBack) return;
  // Exactly what a "restore" request does.
  if (service_.action(std::string(protocol::kRestore)) == protocol::kOk) {
    lastFailure_.clear();
    tell("gave the user's own proxy settings back: " + verdict.reason);
  } else if (lastFailure_ != verdict.reason) {
    lastFailure_ = verdict.reason;
    tell("could not give the user's own proxy settings back (" + verdict.reason +
         "); the snapshot is kept, and the watch tries again; see --check");
  }
  refresh();
}

void Watching::tell(const std::string& line) {
  const std::string stamped = utcNow() + " corvane-proxyhelper: " + line + "\n";
  const ssize_t ignored = ::write(STDERR_FILENO, stamped.data(), stamped.size());
  (void)ignored;
  try {
    replaceFile(service_.dataDir(), service_.dataDir() + "/" + kWatchEventFile, stamped);
  } catch (...) {
    // The log line above stands; only the check's copy of it is missing.
  }
}

}  // namespace corvane
