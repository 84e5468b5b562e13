#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace corvane {

// The most records a snapshot holds: what capture and take-in save.
inline constexpr std::size_t kMaxServices = 32;
inline constexpr std::size_t kMaxTextCharacters = 255;
inline constexpr std::size_t kMaxBypassEntries = 128;
inline constexpr std::int64_t kMaxPort = 65535;

// A set of service names in which canonically equivalent spellings of a name
// are the same service.
class ServiceNameSet {
 public:
  explicit ServiceNameSet(const std::vector<std::string>& names);
  bool contains(std::string_view name) const;

 private:
  std::set<std::string, std::less<>> canonical_;
};

// The first fixed limit that `record` breaks, in words for an administrator;
// nothing when it keeps them all. Whether its service is live is not judged.
std::optional<std::string> limitBreach(const ProxySnapshot& record);

// Checks a snapshot against the live service names and the fixed limits.
// Throws HelperFailure::invalid at the first broken rule, naming it, and the
// service after it: a held service that is not live "is disabled" or "no
// longer exists" where the listing's disabled names are given, and "is not
// listed as enabled" where they are not.
void checkSnapshot(const Snapshot& snapshot, const std::vector<std::string>& liveNames,
                   const std::optional<std::vector<std::string>>& disabledNames = std::nullopt);

// The same for a snapshot that has passed checkSnapshot once already: only
// whether its services are live is judged again, as the limits of the same
// records cannot have changed. Refuses as checkSnapshot would.
void checkStillLive(const Snapshot& snapshot, const std::vector<std::string>& liveNames,
                    const std::optional<std::vector<std::string>>& disabledNames = std::nullopt);

}  // namespace corvane
