#pragma once

#include <sys/types.h>

namespace corvane::proxyctl {

// `status --verbose`: asks the helper for ON or OFF, reads every network
// service's live settings as the calling user, and prints them as a table
// (status_table.h). Returns the exit status of `status`, or 1 when some
// settings could not be read.
int verboseStatus(uid_t owner);

}  // namespace corvane::proxyctl
