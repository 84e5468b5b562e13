#include "switching/operations.h"

#include "networksetup/service_settings.h"
#include "switching/commands.h"
#include "switching/limits.h"

namespace corvane {
namespace {

void applyAll(Tool& tool, const std::vector<ToolArgs>& runs) {
  for (const auto& args : runs) tool.apply(args);
}

}  // namespace

Snapshot captureSettings(Tool& tool, const std::vector<std::string>& names) {
  Snapshot snapshot;
  for (const std::string& name : names) snapshot.push_back(readServiceSettings(tool, name));
  return snapshot;
}

std::vector<std::string> checkAgainstLive(Tool& tool, const Snapshot& snapshot) {
  std::vector<std::string> live = listServices(tool);
  checkSnapshot(snapshot, live);
  return live;
}

void activateSnapshot(Tool& tool, const Snapshot& snapshot) {
  checkAgainstLive(tool, snapshot);
  applyAll(tool, activationRuns(snapshot));
}

void restoreSnapshot(Tool& tool, const Snapshot& snapshot) {
  checkAgainstLive(tool, snapshot);
  applyAll(tool, restorationRuns(snapshot));
}

void restoreChecked(Tool& tool, const Snapshot& snapshot) {
  checkStillLive(snapshot, listServices(tool));
  applyAll(tool, restorationRuns(snapshot));
}

bool activateOrRollBack(Tool& tool, const Snapshot& snapshot) {
  try {
    activateSnapshot(tool, snapshot);
    return true;
  } catch (...) {
  }
  restoreSnapshot(tool, snapshot);
  return false;
}

}  // namespace corvane
