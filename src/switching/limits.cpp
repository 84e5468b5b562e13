#include "switching/limits.h"

#include "common/failure.h"
#include "text/unicode.h"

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

void requireLive(const ServiceNameSet& live, const ProxySnapshot& record) {
  if (!live.contains(record.name()))
    throw HelperFailure::invalid("the service \"" + record.name() + "\" is not listed as enabled");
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

void checkSnapshot(const Snapshot& snapshot, const std::vector<std::string>& liveNames) {
  const ServiceNameSet live(liveNames);
  if (snapshot.empty()) throw HelperFailure::invalid("the snapshot holds no record");
  if (snapshot.size() > kMaxServices) {
    throw HelperFailure::invalid("the snapshot holds " + std::to_string(snapshot.size()) +
                                 " records, more than " + std::to_string(kMaxServices));
  }
  for (const auto& record : snapshot) {
    requireLive(live, record);
    if (auto breach = limitBreach(record))
      throw HelperFailure::invalid("the record of \"" + record.name() +
                                   "\" breaks a limit: " + *breach);
  }
}

void checkStillLive(const Snapshot& snapshot, const std::vector<std::string>& liveNames) {
  const ServiceNameSet live(liveNames);
  for (const auto& record : snapshot) requireLive(live, record);
}

}  // namespace corvane
