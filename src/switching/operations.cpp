#include "switching/operations.h"

#include <optional>

#include "common/error.h"
#include "common/failure.h"
#include "networksetup/listing.h"
#include "networksetup/service_settings.h"
#include "switching/commands.h"
#include "switching/limits.h"

namespace corvane {
namespace {

template <typename RunsOf>
void applyRecord(Tool& tool, const ProxySnapshot& record, const RunsOf& runsOf,
                 Progress* progress = nullptr) {
  for (const auto& args : runsOf(record)) {
    if (progress != nullptr) progress->touched = true;
    tool.apply(args);
  }
  if (progress != nullptr) ++progress->records;
}

// A record's runs at a time: the restoration's runs alone copy every bypass
// domain, as much as the largest snapshot again.
template <typename RunsOf>
void applyEach(Tool& tool, const Snapshot& snapshot, const RunsOf& runsOf, Progress* progress) {
  if (progress != nullptr) *progress = {};
  for (const auto& record : snapshot) applyRecord(tool, record, runsOf, progress);
}

}  // namespace

Listed listAll(Tool& tool) {
  const std::string output = tool.run({"-listallnetworkservices"});
  Listed listed{serviceNames(output), {}, notAListing(output)};
  for (const ListedService& service : listedServices(output)) {
    if (service.disabled) listed.disabled.push_back(service.name);
  }
  return listed;
}

namespace {

void refuseUnlistedOnDistrust(const Snapshot& snapshot, const Listed& listed) {
  if (!listed.notAListing) return;
  const ServiceNameSet enabled(listed.enabled);
  const ServiceNameSet disabled(listed.disabled);
  for (const auto& record : snapshot) {
    if (!enabled.contains(record.name()) && !disabled.contains(record.name()))
      throw HelperFailure::invalid(*listed.notAListing);
  }
}

}  // namespace

void checkListed(const Snapshot& snapshot, const Listed& listed) {
  refuseUnlistedOnDistrust(snapshot, listed);
  checkSnapshot(snapshot, listed.enabled, listed.disabled);
}

Snapshot captureSettings(Tool& tool, const std::vector<std::string>& names) {
  if (names.size() > kMaxServices) {
    throw HelperFailure::invalid(std::to_string(names.size()) +
                                 " enabled services are listed; a snapshot holds at most " +
                                 std::to_string(kMaxServices));
  }
  Snapshot snapshot;
  for (const std::string& name : names) snapshot.push_back(readServiceSettings(tool, name));
  return snapshot;
}

std::vector<std::string> newcomers(const Snapshot& held, const std::vector<std::string>& live) {
  const ServiceNameSet known(namesOf(held));
  std::vector<std::string> fresh;
  for (const std::string& name : live) {
    if (!known.contains(name)) fresh.push_back(name);
  }
  return fresh;
}

TakenIn takeInNewcomers(Tool& tool, std::size_t held, const std::vector<std::string>& newcomers) {
  TakenIn taken;
  for (const std::string& name : newcomers) {
    if (held + taken.added.size() >= kMaxServices) {
      taken.leftOut.push_back({name, "the snapshot holds " + std::to_string(kMaxServices) +
                                         " records already, the most it may"});
      continue;
    }
    // A name over the limit is refused before its settings are read.
    const ProxyValues unread(false, "", 0);
    if (auto breach = limitBreach(ProxySnapshot(name, unread, unread, unread, {}))) {
      taken.leftOut.push_back({name, "its record breaks a limit: " + *breach});
      continue;
    }
    std::optional<ProxySnapshot> read;
    try {
      read.emplace(readServiceSettings(tool, name));
    } catch (...) {
      taken.leftOut.push_back(
          {name, "its settings could not be read: " + describeCurrentException()});
      continue;
    }
    if (auto breach = limitBreach(*read)) {
      taken.leftOut.push_back({name, "its record breaks a limit: " + *breach});
      continue;
    }
    taken.added.push_back(std::move(*read));
  }
  return taken;
}

Listed checkAgainstLive(Tool& tool, const Snapshot& snapshot) {
  Listed listed = listAll(tool);
  checkListed(snapshot, listed);
  return listed;
}

void activateSnapshot(Tool& tool, const Snapshot& snapshot, const LocalProxy& local,
                      Progress* progress) {
  if (progress != nullptr) *progress = {};
  checkAgainstLive(tool, snapshot);
  applyEach(
      tool, snapshot,
      [&local](const ProxySnapshot& record) { return activationRunsOf(record, local); }, progress);
}

void restoreSnapshot(Tool& tool, const Snapshot& snapshot, Progress* progress) {
  if (progress != nullptr) *progress = {};
  checkAgainstLive(tool, snapshot);
  applyEach(tool, snapshot, restorationRunsOf, progress);
}

void restoreChecked(Tool& tool, const Snapshot& snapshot, Progress* progress) {
  if (progress != nullptr) *progress = {};
  const Listed listed = listAll(tool);
  refuseUnlistedOnDistrust(snapshot, listed);
  checkStillLive(snapshot, listed.enabled, listed.disabled);
  applyEach(tool, snapshot, restorationRunsOf, progress);
}

void restoreRecord(Tool& tool, const ProxySnapshot& record) {
  applyRecord(tool, record, restorationRunsOf);
}

bool activateOrRollBack(Tool& tool, const Snapshot& snapshot, const LocalProxy& local,
                        std::string* why) {
  try {
    activateSnapshot(tool, snapshot, local);
    return true;
  } catch (...) {
    // Taken before the roll-back, whose own failure would be thrown instead.
    if (why != nullptr) *why = describeCurrentException();
  }
  restoreSnapshot(tool, snapshot);
  return false;
}

}  // namespace corvane
