#include "helper/watching.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/protocol.h"
#include "helper/admin_speech.h"
#include "helper/findings.h"
#include "helper/service.h"
#include "snapshot/store.h"
#include "switching/limits.h"
#include "switching/operations.h"

namespace corvane {
namespace {

using watch::Clock;

int millisecondsUntil(Clock::time_point due, Clock::time_point now) {
  if (due <= now) return 0;
  // Rounded up, so that a wait never ends just before the look is due.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return static_cast<int>(std::min<long long>(wait, 24 * 3600 * 1000));
}

}  // namespace

Watching::Watching(CorvaneProxyService& service, WatchEnv& env, WatchSettings settings)
    : service_(service), env_(env), settings_(settings) {
  env_.watchChanges(false);  // asked for only while a snapshot is held
}

void Watching::refresh() {
  const bool was = held_;
  try {
    held_ = service_.held();
  } catch (...) {
    held_ = true;  // cannot tell: keep looking rather than leave the endpoint unguarded
  }
  if (held_ != was) env_.watchChanges(held_);
  if (held_ && !was) {
    // A new watch: the proxy gets its full grace from now, and the services
    // were just listed by the enable that made the snapshot.
    const Clock::time_point now = env_.now();
    endpoint_ = {};
    nextEndpointLook_ = now;
    nextServicesLook_ = now + settings_.services;
    env_.drainChanges();  // notices from before are about what the enable saw
    lastFailure_.clear();
  }
}

int Watching::dueIn() const {
  if (!held_) return -1;
  return millisecondsUntil(std::min(nextEndpointLook_, nextServicesLook_), env_.now());
}

void Watching::changed() {
  if (!env_.drainChanges() || !held_) return;
  nextServicesLook_ = std::min(nextServicesLook_, env_.now() + settings_.settle);
}

void Watching::step() {
  if (!held_) return;
  const Clock::time_point now = env_.now();
  if (now >= nextEndpointLook_) {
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
  // the file.
  Snapshot held;
  std::vector<std::string> live;
  std::vector<std::string> fresh;
  try {
    held = loadSnapshot(service_.backup());
    live = service_.services();
    const ServiceNameSet known(namesOf(held));
    for (const std::string& name : live) {
      if (!known.contains(name)) fresh.push_back(name);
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
    // What load() judges, against the listing just made.
    checkSnapshot(held, live);
    added = service_.takeIn(held, live);
    if (added.empty()) return;
  } catch (...) {
    const std::string why = "could not take in " + names + "; nothing was saved or switched";
    if (lastFailure_ != why) env_.tell(why);
    lastFailure_ = why;
    return;
  }
  try {
    if (activateOrRollBack(service_.tool(), added)) {
      lastFailure_.clear();
      env_.tell("switched the new network services " + names + " to the local proxy");
      return;
    }
  } catch (...) {
    // The roll-back failed too: the records stay in the file for a restore.
  }
  const std::string why = "could not switch the new network services " + names +
                          "; their own settings were written back, and a repeat enable "
                          "switches them";
  env_.tell(why);
  lastFailure_ = why;
}

void Watching::lookAtEndpoint(Clock::time_point now) {
  const watch::EndpointVerdict verdict =
      watch::judgeEndpoint(endpoint_, env_.lookAt(protocol::kLocalPort), now, settings_.grace,
                           service_.owner(), protocol::kLocalPort);
  if (!verdict.giveBack) return;
  // Exactly what a "restore" request does.
  std::string failure;
  try {
    service_.giveBack();
  } catch (...) {
    failure = "could not give the user's own proxy settings back (" + verdict.reason +
              "): " + describeCurrent() +
              "; the snapshot is kept, and the watch tries again; see --check";
  }
  if (failure.empty()) {
    lastFailure_.clear();
    env_.tell("gave the user's own proxy settings back: " + verdict.reason);
  } else if (lastFailure_ != failure) {
    lastFailure_ = failure;
    env_.tell(failure);
  }
  refresh();
}

}  // namespace corvane
