#pragma once

#include <sys/types.h>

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
// why it was not asked, and the line that asks as the served user (`owner`,
// or UID when root named no one).
Answer notAskedAsRoot(uid_t owner);

}  // namespace corvane::proxyctl
