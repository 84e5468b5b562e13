#include "service/give_back.h"

namespace corvane {

GiveBackPlan planGiveBack(const Snapshot& snapshot, const std::vector<RecordFinding>& findings,
                          bool dropGone) {
  GiveBackPlan plan;
  plan.refusals = restoreRefusals(findings, dropGone);
  if (!dropGone) {
    plan.kept = snapshot;
    return plan;
  }
  plan.kept = liveRecords(snapshot, findings);
  for (std::size_t i = 0; i < findings.size() && i < snapshot.size(); ++i) {
    if (findings[i].standing != Standing::live) plan.notLive.push_back(i);
  }
  return plan;
}

}  // namespace corvane
