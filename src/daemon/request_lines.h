#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "switching/operations.h"

// What the daemon records of a failed request (record.h), in words that say
// what became of the user's settings: pure functions of what happened. The
// reason comes first and the names last, each name cut (text::cutName), so
// that the line's limit never cuts what became of the settings.
namespace corvane {

// Where a failed enable left the settings.
enum class EnableEnd {
  nothingSwitched,  // it failed before any setting was changed
  putBack,          // switching failed, and the roll-back wrote the settings back
  rollBackFailed,   // the roll-back failed too: the snapshot keeps them
};

struct EnableFailure {
  std::string why;  // the first failure
  EnableEnd end = EnableEnd::nothingSwitched;
  std::string rollBackWhy;  // rollBackFailed: why the roll-back failed
  bool earlier = false;     // a snapshot was held before the request, and stays
  // putBack, after a first enable: why its new snapshot could not be removed.
  std::optional<std::string> removalWhy;
};

// "enable failed: WHY; nothing was switched", "...; the settings were put
// back", "...; the roll-back failed too: your own settings are kept in the
// snapshot; ...".
std::string enableFailedLine(const EnableFailure& failure);

struct RestoreFailure {
  std::string why;
  // The held records' names, in order; empty when the snapshot could not be
  // loaded or checked, so that nothing was written.
  std::vector<std::string> names;
  std::size_t written = 0;  // the first `written` of them were written back whole
  bool touched = false;     // some setting run was made
};

// "restore failed: WHY; ..." with which services were written back and which
// were not, and that the snapshot is kept.
std::string restoreFailedLine(const RestoreFailure& failure);

// A new service that `request` (an enable) left as it is, while it took in
// and switched the others: "enable left a new network service as it is
// (WHY): NAME".
std::string leftOutLine(std::string_view request, const LeftOut& left);

}  // namespace corvane
