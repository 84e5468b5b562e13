#include "daemon/watching.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.h"
#include "daemon/watch_lines.h"
#include "service/service.h"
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
    failed(heldUnknownLine(describeCurrentException()));
  }
  if (held_ != was) env_.watchChanges(held_);
  if (!held_) watchExits({});
  // A repeat enable that names another port moved every service there: the
  // proxy at the new port gets its full grace from now, as a new watch does.
  const bool moved = held_ && was && service_.port() != port_;
  port_ = service_.port();
  if (moved) {
    endpoint_ = {};
    nextEndpointLook_ = env_.now();
  }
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

void Watching::holderEnded() {
  if (!held_ || !env_.exited()) return;
  watchExits({});  // until the look finds whom to watch now
  nextEndpointLook_ = std::min(nextEndpointLook_, env_.now());
}

void Watching::watchExits(const std::vector<pid_t>& pids) {
  if (pids == watchedPids_) return;
  watchedPids_ = pids;
  env_.watchExits(pids);
}

void Watching::step() {
  if (!held_) return;
  const Clock::time_point now = env_.now();
  if (now >= nextEndpointLook_) lookAtEndpoint(now);
  if (held_ && now >= nextServicesLook_) {
    nextServicesLook_ = now + settings_.services;
    lookAtServices();
  }
}

void Watching::lookAtServices() {
  // One tool run while nothing changes: the listing, against the names in
  // the file.
  Snapshot held;
  Listed live;
  std::vector<std::string> fresh;
  try {
    held = service_.stored();
    live = service_.listing();
    fresh = newcomers(held, live.enabled);
  } catch (...) {
    // A failed listing or an unreadable file: said once, looked at again.
    failed(lookFailedLine(describeCurrentException()));
    return;
  }
  if (fresh.empty()) return;

  // Only the new services are switched: what the user changed on a held one
  // while the proxy is on stays, until a repeat enable.
  TakenIn taken;
  try {
    taken = service_.takeIn(held, live);
  } catch (...) {
    failed(takeInFailedLine(fresh, describeCurrentException()));
    return;
  }
  // Each one left out is named, once, and blocks none of the others.
  const std::string noneTaken = noneTakenInLine(taken.leftOut);
  if (taken.added.empty()) {
    if (!noneTaken.empty()) failed(noneTaken);
    return;
  }
  std::string why;
  try {
    if (activateOrRollBack(service_.tool(), taken.added, service_.localProxy(), &why)) {
      // The ones left out are not told again at the next look.
      lastFailure_ = noneTaken;
      env_.tell({Outcome::done, true, switchedLine(taken, service_.port())});
      return;
    }
  } catch (...) {
    // The roll-back failed too: the records stay in the file for a restore.
    failed(rollBackFailedLine(taken, why, describeCurrentException()));
    return;
  }
  failed(switchFailedLine(taken, why));
}

void Watching::failed(const std::string& why) {
  if (lastFailure_ != why) env_.tell({Outcome::failed, true, why});
  lastFailure_ = why;
}

void Watching::lookAtEndpoint(Clock::time_point now) {
  const watch::EndpointLook look = env_.lookAt(port_);
  const watch::EndpointVerdict verdict =
      watch::judgeEndpoint(endpoint_, look, now, settings_.grace, service_.owner(), port_);
  // Served: the cheap cadence, and a wake when the server's process ends.
  // Unserved or not to be told: looked at often, until someone serves it or
  // the grace ends; a give-back that failed is tried again at the cheap
  // cadence.
  const bool served = !endpoint_.unservedSince;
  watchExits(served ? look.pids : std::vector<pid_t>{});
  const bool often = !served && !verdict.giveBack;
  nextEndpointLook_ = now + (often ? std::min<Clock::duration>(settings_.quick, settings_.interval)
                                   : settings_.interval);
  if (!verdict.giveBack) return;
  // What a "restore" request does, but with nobody to ask: a held service
  // that no longer exists loses its record, and one that is disabled is
  // written back too, rather than leave any service pointed at the endpoint.
  std::string failure;
  std::string done;
  GiveBackProgress progress;
  try {
    done = gaveBackLine(verdict.reason, service_.giveBackDroppingGone(&progress));
  } catch (...) {
    failure = giveBackFailedLine(verdict.reason, describeCurrentException(), progress);
  }
  if (failure.empty()) {
    lastFailure_.clear();
    env_.tell({Outcome::done, true, done, true});
  } else {
    failed(failure);
  }
  refresh();
}

}  // namespace corvane
