#pragma once

#include <string>
#include <vector>

#include "snapshot/records.h"

namespace corvane {

inline constexpr std::size_t kMaxTextCharacters = 255;
inline constexpr std::size_t kMaxBypassEntries = 128;
inline constexpr std::int64_t kMaxPort = 65535;

// Checks a snapshot against the live service names and the fixed limits.
// Throws HelperFailure::invalid at the first broken rule.
void checkSnapshot(const Snapshot& snapshot, const std::vector<std::string>& liveNames);

}  // namespace corvane
