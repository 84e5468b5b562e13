#pragma once

#include <string_view>

#include "service/service.h"

// The helper binary's one-shot administrator modes, for root, beside the
// daemon: they say in plain words what they find (standard output) and why
// they fail (standard error), and return the process's exit status. The
// daemon records instead (record.h).
namespace corvane {

inline constexpr int kAdminDone = 0;
inline constexpr int kAdminFailed = 1;
inline constexpr int kAdminCannotRun = 3;  // not root, a daemon answers, or an unsafe file

// Reports the data directory, the socket, whether a daemon answers, and the
// held snapshot record by record; changes nothing. Done when nothing is held
// or a restore would succeed. `program` is how the helper was invoked, to
// show the exact commands that go further.
int checkMode(CorvaneProxyService& service, std::string_view program);

// Does what the daemon's "restore" request does, with the daemon stopped.
// With `dropGone` the records whose service is not live are given up (each
// named on standard error) and the others written back; the file is removed
// only when every record to be written was written.
int restoreMode(CorvaneProxyService& service, bool dropGone, std::string_view program);

}  // namespace corvane
