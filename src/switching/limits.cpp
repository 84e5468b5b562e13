#include "switching/limits.h"

#include <set>

#include "common/failure.h"
#include "networksetup/listing.h"
#include "text/unicode.h"

namespace corvane {
namespace {

void require(bool holds) {
  if (!holds) throw HelperFailure::invalid;
}

bool shortEnough(const std::string& text) {
  // Cheap bound first: a cluster takes at least one byte.
  return text.size() <= kMaxTextCharacters || text::graphemeCount(text) <= kMaxTextCharacters;
}

void checkValues(const ProxyValues& values) {
  require(values.port() >= 0 && values.port() <= kMaxPort);
  require(shortEnough(values.server()));
}

}  // namespace

void checkSnapshot(const Snapshot& snapshot, const std::vector<std::string>& liveNames) {
  // Canonically equivalent spellings of a name are the same service.
  std::set<std::string, std::less<>> live;
  for (const auto& name : liveNames) live.insert(text::nfc(name));

  require(!snapshot.empty() && snapshot.size() <= kMaxServices);
  for (const auto& record : snapshot) {
    require(live.contains(text::nfc(record.name())));
    require(shortEnough(record.name()));
    require(record.bypass().size() <= kMaxBypassEntries);
    for (const auto& entry : record.bypass()) require(shortEnough(entry));
    checkValues(record.web());
    checkValues(record.secure());
    checkValues(record.socks());
  }
}

}  // namespace corvane
