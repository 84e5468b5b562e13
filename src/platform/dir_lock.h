#pragma once

#include <optional>
#include <string>

#include "platform/fd.h"

// One daemon or one administrator's restore at a time: both take an
// exclusive flock(2) on the data directory itself, held as long as the
// descriptor is open. flock locks belong to the open file, not to the
// process's other descriptors of it, so closing another descriptor of the
// directory (as the storage checks do) does not drop it; the descriptor is
// close-on-exec, so no tool run inherits and outlives it.
namespace corvane::platform {

// The lock, taken without waiting; invalid when it is not taken, errno set:
// EWOULDBLOCK when another process holds it. A symbolic link is not followed.
UniqueFd lockDirectory(const std::string& path);

// Whether another process holds that lock, found by trying a shared lock and
// letting it go at once; nothing when it cannot be told (errno set).
std::optional<bool> directoryLocked(const std::string& path);

}  // namespace corvane::platform
