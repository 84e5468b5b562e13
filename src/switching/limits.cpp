#include "switching/limits.h"

#include "common/failure.h"
#include "text/unicode.h"
#include "text/words.h"

namespace corvane {
namespace {

bool shortEnough(const std::string& text) {
  // Cheap bound first: a cluster takes at least one byte.
  return text.size() <= kMaxTextCharacters || text::graphemeCount(text) <= kMaxTextCharacters;
}

std::string tooLong(std::string_view what) {
  return std::string(what) + " is longer than " + std::to_string(kMaxTextCharacters) +
         " characters";
}

std::optional<std::string> valuesBreach(std::string_view kind, const ProxyValues& values) {
  if (values.port() < 0 || values.port() > kMaxPort) {
    return std::string(kind) + " port " + std::to_string(values.port()) + " is not from 0 to " +
           std::to_string(kMaxPort);
  }
  if (!shortEnough(values.server())) return tooLong(std::string(kind) + " server");
  return std::nullopt;
}

// The held service of `record` is listed as enabled: otherwise why not,
// where the listing's disabled names are known.
void requireLive(const ServiceNameSet& live, const std::optional<ServiceNameSet>& disabled,
                 const ProxySnapshot& record) {
  if (live.contains(record.name())) return;
  const char* standing = !disabled                           ? "is not listed as enabled"
                         : disabled->contains(record.name()) ? "is disabled"
                                                             : "no longer exists";
  throw HelperFailure::invalid(std::string("a held service ") + standing + ": " +
                               text::cutName(record.name()));
}

std::optional<ServiceNameSet> nameSet(const std::optional<std::vector<std::string>>& names) {
  if (!names) return std::nullopt;
  return ServiceNameSet(*names);
}

}  // namespace

ServiceNameSet::ServiceNameSet(const std::vector<std::string>& names) {
  for (const auto& name : names) canonical_.insert(text::nfc(name));
}

bool ServiceNameSet::contains(std::string_view name) const {
  return canonical_.contains(text::nfc(name));
}

std::optional<std::string> limitBreach(const ProxySnapshot& record) {
  if (!shortEnough(record.name())) return tooLong("the name");
  if (record.bypass().size() > kMaxBypassEntries) {
    return "the bypass list has " + std::to_string(record.bypass().size()) +
           " entries, more than " + std::to_string(kMaxBypassEntries);
  }
  for (const auto& entry : record.bypass()) {
    if (!shortEnough(entry)) return tooLong("a bypass entry");
  }
  if (auto breach = valuesBreach("web", record.web())) return breach;
  if (auto breach = valuesBreach("secure web", record.secure())) return breach;
  return valuesBreach("SOCKS", record.socks());
}

void checkSnapshot(const Snapshot& snapshot, const std::vector<std::string>& liveNames,
                   const std::optional<std::vector<std::string>>& disabledNames) {
  const ServiceNameSet live(liveNames);
  const std::optional<ServiceNameSet> disabled = nameSet(disabledNames);
  if (snapshot.empty()) throw HelperFailure::invalid("the snapshot holds no record");
  if (snapshot.size() > kMaxServices) {
    throw HelperFailure::invalid("the snapshot holds " + std::to_string(snapshot.size()) +
                                 " records, more than " + std::to_string(kMaxServices));
  }
  for (const auto& record : snapshot) {
    requireLive(live, disabled, record);
    if (auto breach = limitBreach(record))
      throw HelperFailure::invalid("a held record breaks a limit, " + *breach + ": " +
                                   text::cutName(record.name()));
  }
}

void checkStillLive(const Snapshot& snapshot, const std::vector<std::string>& liveNames,
                    const std::optional<std::vector<std::string>>& disabledNames) {
  const ServiceNameSet live(liveNames);
  const std::optional<ServiceNameSet> disabled = nameSet(disabledNames);
  for (const auto& record : snapshot) requireLive(live, disabled, record);
}

}  // namespace corvane
