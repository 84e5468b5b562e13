#include "service/findings.h"

#include <algorithm>
#include <utility>

#include "common/failure.h"
#include "networksetup/listing.h"
#include "switching/limits.h"
#include "text/words.h"

namespace corvane {

std::vector<RecordFinding> judgeRecords(const Snapshot& snapshot,
                                        const std::vector<std::string>& live,
                                        const std::vector<std::string>& disabled) {
  const ServiceNameSet liveSet(live);
  const ServiceNameSet disabledSet(disabled);
  std::vector<RecordFinding> findings;
  for (const auto& record : snapshot) {
    RecordFinding finding{record.name(), Standing::gone, limitBreach(record)};
    if (liveSet.contains(record.name())) {
      finding.standing = Standing::live;
    } else if (disabledSet.contains(record.name())) {
      finding.standing = Standing::disabled;
    }
    findings.push_back(std::move(finding));
  }
  return findings;
}

std::vector<RecordFinding> judgeAgainstListing(const Snapshot& snapshot, std::string_view listing) {
  std::vector<std::string> live;
  std::vector<std::string> disabled;
  const std::vector<ListedService> listed = listedServices(listing);
  for (const ListedService& service : listed)
    (service.disabled ? disabled : live).push_back(service.name);
  std::vector<RecordFinding> findings = judgeRecords(snapshot, live, disabled);
  const bool anyGone = std::ranges::any_of(
      findings, [](const RecordFinding& finding) { return finding.standing == Standing::gone; });
  if (!anyGone) return findings;
  if (auto distrust = notAListing(listing)) throw HelperFailure::invalid(*distrust);
  return findings;
}

std::vector<std::string> restoreRefusals(const std::vector<RecordFinding>& findings,
                                         bool dropGone) {
  std::vector<std::string> refusals;
  if (findings.size() > kMaxServices || (findings.empty() && !dropGone)) {
    refusals.push_back("the snapshot holds " + std::to_string(findings.size()) + " records; 1 to " +
                       std::to_string(kMaxServices) + " are allowed");
  }
  for (const auto& finding : findings) {
    if (finding.standing != Standing::live) {
      if (!dropGone) refusals.push_back(describe(finding));
    } else if (finding.breach) {
      // The daemon's give-back says this one in a line of its log: the
      // reason first, so that a long name is cut, never the reason.
      refusals.push_back("a held record breaks a limit, " + *finding.breach + ": " +
                         text::cutName(finding.name));
    }
  }
  return refusals;
}

Snapshot liveRecords(const Snapshot& snapshot, const std::vector<RecordFinding>& findings) {
  Snapshot kept;
  for (std::size_t i = 0; i < snapshot.size() && i < findings.size(); ++i) {
    if (findings[i].standing == Standing::live) kept.push_back(snapshot[i]);
  }
  return kept;
}

std::string describe(const RecordFinding& finding, bool limits) {
  std::string line = text::quotedName(finding.name) + ": ";
  switch (finding.standing) {
    case Standing::live:
      line += "live";
      break;
    case Standing::disabled:
      line += "disabled (a restore writes no setting for a disabled service)";
      break;
    case Standing::gone:
      line += "gone (no service of that name is listed; removed or renamed)";
      break;
  }
  if (limits)
    line += finding.breach ? ", breaks a limit: " + *finding.breach : ", within the limits";
  return line;
}

std::optional<std::string> passwordNote(const ProxySnapshot& record) {
  std::string kinds;
  for (const auto& [kind, values] :
       {std::pair{"web", &record.web()}, std::pair{"secure web", &record.secure()},
        std::pair{"SOCKS", &record.socks()}}) {
    if (!values->authenticated().value_or(false)) continue;
    kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
  }
  if (kinds.empty()) return std::nullopt;
  return text::quotedName(record.name()) + ": its " + kinds +
         " proxy asked for a password, which the helper cannot save; after a restore, "
         "check in System Settings that it is still set";
}

}  // namespace corvane
