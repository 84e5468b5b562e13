#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/records.h"
#include "service/findings.h"

namespace corvane {

// How a held snapshot whose records were judged against the listing
// (findings.h) is given back: the one judgement that the daemon's own
// give-back and the administrator's --restore share.
struct GiveBackPlan {
  // Why it may not go ahead, one sentence each (restoreRefusals); none when
  // it may.
  std::vector<std::string> refusals;
  // The records to write back, in the snapshot's order.
  Snapshot kept;
  // Where the records whose service is not live stand in the snapshot, in
  // order: given up rather than written back with the others. None without
  // `dropGone`, which refuses them instead.
  std::vector<std::size_t> notLive;
};

// With `dropGone` the records whose service is not live are given up and the
// others kept; without it every record is kept, and one that is not live is
// a refusal. A record over the limits is refused either way: its service is
// live, and its settings must not be lost in silence.
GiveBackPlan planGiveBack(const Snapshot& snapshot, const std::vector<RecordFinding>& findings,
                          bool dropGone);

}  // namespace corvane
