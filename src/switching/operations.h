#pragma once

#include <optional>
#include <string>
#include <vector>

#include "networksetup/tool.h"
#include "records/records.h"
#include "switching/local_proxy.h"

// The proxy switching operations: each reads or writes the live settings only
// through the tool, one run after another, and stops at the first failure
// without undoing anything; only activateOrRollBack undoes.
namespace corvane {

// The settings of the named services, in the given order, each read with
// strict queries: what they print is saved as the user's own settings.
// Refuses more names than a snapshot may hold before it reads any.
Snapshot captureSettings(Tool& tool, const std::vector<std::string>& names);

// A service that could not be taken in, and why, in words for the log.
struct LeftOut {
  std::string name;
  std::string why;
};
struct TakenIn {
  Snapshot added;                // in the order given
  std::vector<LeftOut> leftOut;  // in the order given
};
// The live services that `held` names none of, in listing order (names
// compare as ServiceNameSet compares them): what a take-in captures.
std::vector<std::string> newcomers(const Snapshot& held, const std::vector<std::string>& live);

// Captures each of `newcomers` on its own, for a snapshot that holds `held`
// records: one that cannot be read, whose record breaks a limit, or that
// would be a record beyond the most a snapshot holds is left out, and the
// others are captured all the same. Nothing is written.
TakenIn takeInNewcomers(Tool& tool, std::size_t held, const std::vector<std::string>& newcomers);

// The enabled names of one "-listallnetworkservices" run, and its disabled
// ones (listed with the tool's mark), to tell a held service that is
// disabled from one that is gone.
struct Listed {
  std::vector<std::string> enabled;
  std::vector<std::string> disabled;
  // Why the output is not a listing as the tool prints it (notAListing):
  // then no held service is judged gone on its word.
  std::optional<std::string> notAListing;
};
Listed listAll(Tool& tool);

// checkSnapshot against `listed`; a held service that it does not list at
// all is refused for the listing's sake where the listing is not one as the
// tool prints it.
void checkListed(const Snapshot& snapshot, const Listed& listed);

// Lists the live services, then checks `snapshot` against them and the fixed
// limits (checkSnapshot); returns the services listed. The listing comes first,
// so that a listing failure wins over any fault of the snapshot itself.
Listed checkAgainstLive(Tool& tool, const Snapshot& snapshot);

// How far a switch got, for the words of one that failed: the records whose
// every run was made, in the snapshot's order, and whether any setting run
// was begun at all.
struct Progress {
  std::size_t records = 0;
  bool touched = false;
};

// Points every service of `snapshot`, once checked against the live ones, at
// the local proxy `local`.
void activateSnapshot(Tool& tool, const Snapshot& snapshot, const LocalProxy& local = {},
                      Progress* progress = nullptr);

// Writes back the settings `snapshot` holds, once checked against the live
// services.
void restoreSnapshot(Tool& tool, const Snapshot& snapshot, Progress* progress = nullptr);
// The same for a snapshot that has just passed checkSnapshot (as a loaded
// one has): the services are listed again, but only whether they are live
// is judged again (checkStillLive).
void restoreChecked(Tool& tool, const Snapshot& snapshot, Progress* progress = nullptr);

// Writes back one record's settings with no check against the listing: for
// a service listed as disabled, which the checks above refuse, and which
// still carries the proxies it was switched to.
void restoreRecord(Tool& tool, const ProxySnapshot& record);

// Activates `snapshot`; when that fails, at any run, restores it and returns
// false, with the activation's failure in `why` when given. A restoration
// that fails too is thrown.
bool activateOrRollBack(Tool& tool, const Snapshot& snapshot, const LocalProxy& local = {},
                        std::string* why = nullptr);

}  // namespace corvane
