#pragma once

#include <string>
#include <vector>

#include "records/records.h"
#include "service/findings.h"
#include "service/service.h"

// The one reader of the held snapshot that the administrator's check and
// restore both judge.
namespace corvane {

// A held snapshot with each record judged against the services listed now.
struct Held {
  Snapshot snapshot;
  std::vector<RecordFinding> findings;
};

enum class Found {
  nothing,  // no snapshot file
  held,     // read, and every record judged
  unsafe,   // a file the daemon refuses to read: left for root to look at
  failed,   // read, or judged, in vain: the reason is in the words
};

// Reads and judges the snapshot file as the daemon would; `why` says what
// went wrong, in words.
Found readHeld(CorvaneProxyService& service, Held& held, std::string& why);

// The exit status of a mode that found no snapshot held whole: done when none
// is held, cannot run on a file left for root, failed when reading or judging
// it failed.
int exitStatusOf(Found found);

// Whether --restore --drop-gone would give back what a whole restore refuses.
bool droppingGoneHelps(const Held& held);

}  // namespace corvane
