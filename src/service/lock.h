#pragma once

#include "platform/fd.h"
#include "service/service.h"

namespace corvane {

// Takes the data directory's lock (platform/dir_lock.h), which a daemon holds
// for its whole life and an administrator's --restore while it runs, so that
// only one of them acts at a time. Throws HelperFailure::invalid, naming both,
// when another process holds it, and a posixError when it cannot be taken.
UniqueFd lockDataDir(const CorvaneProxyService& service);

}  // namespace corvane
