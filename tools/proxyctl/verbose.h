#pragma once

#include <sys/types.h>

#include <optional>

#include "request.h"

namespace corvane::proxyctl {

// `status --verbose`: asks the helper for ON or OFF, reads every network
// service's live settings as the calling user, and prints them as a table
// (status_table.h). Returns the exit status of `status`, or 1 when some
// settings could not be read.
// As root the helper is not asked (it never answers root): the first line
// says so, and the exit status is that of the reading alone.
int verboseStatus(uid_t owner);

// What stands for the helper's answer when root runs `status --verbose`:
// why it was not asked, and as its hint the command that asks as the served
// user (`owner`; when root named no one, `installed`, the user the installed
// helper serves, or UID when that is not known).
Answer notAskedAsRoot(uid_t owner, std::optional<uid_t> installed);

}  // namespace corvane::proxyctl
