#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

// How each record of a held snapshot stands against the services the machine
// lists now, and why a restore would be refused: what the administrator's
// check reports, and what a give-back that drops the services that went
// (give_back.h) judges by. Pure functions: the edges list the services and
// read the file.
namespace corvane {

enum class Standing {
  live,      // listed and enabled: a restore may write it
  disabled,  // listed with the disabled mark
  gone,      // not listed at all (removed, or renamed)
};

struct RecordFinding {
  std::string name;
  Standing standing = Standing::gone;
  std::optional<std::string> breach;  // the first fixed limit it breaks

  bool operator==(const RecordFinding&) const = default;
};

// One finding per record, in the snapshot's order. Names compare as the
// daemon compares them (canonically equivalent spellings are equal).
std::vector<RecordFinding> judgeRecords(const Snapshot& snapshot,
                                        const std::vector<std::string>& live,
                                        const std::vector<std::string>& disabled);

// judgeRecords against a "-listallnetworkservices" output. A record is judged
// gone only on the word of a listing as the tool prints it: its header first,
// at least one service, and no error sentence (printed with status 0, one
// would read as a service's name, and every record would be judged gone).
// Throws HelperFailure::invalid when a record would be judged gone on any
// other output.
std::vector<RecordFinding> judgeAgainstListing(const Snapshot& snapshot, std::string_view listing);

// Why a restore of the snapshot would be refused, one sentence each; none when
// it would pass. A record over the limits is said reason first, its name cut
// after it (text::cutName): the daemon's give-back logs it. With `dropGone` a record whose service
// is not live is given up instead (a record over the limits is still refused: its service is live
// and its settings must not be lost in silence).
std::vector<std::string> restoreRefusals(const std::vector<RecordFinding>& findings, bool dropGone);

// The records whose service is live, in order: what a restore that gives up
// on the others writes back.
Snapshot liveRecords(const Snapshot& snapshot, const std::vector<RecordFinding>& findings);

// A record's line in the check's report, e.g. "\"Work VPN\": gone (...)";
// without `limits`, only its standing (why a restore that gives up the
// others drops it).
std::string describe(const RecordFinding& finding, bool limits = true);

// For a record whose proxies asked for a password, a line that names them:
// the tool cannot read a password, so a restore can write the server back
// but not the password. Nothing for a record without one.
std::optional<std::string> passwordNote(const ProxySnapshot& record);

}  // namespace corvane
