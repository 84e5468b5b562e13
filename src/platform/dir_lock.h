#pragma once

#include <optional>
#include <string>

#include "platform/fd.h"

// One daemon or one administrator's restore at a time: both take an
// exclusive flock(2) on the lock file inside the data directory, held as
// long as the descriptor is open. The file, not the directory: anyone who
// once opened the directory (while its mode let them) could hold a lock on
// it for good, whereas the file is created root's and 0600 inside the
// narrowed directory, so that only root ever opens it. flock locks belong to
// the open file, so closing another descriptor of it does not drop the lock;
// the descriptor is close-on-exec, so no tool run inherits and outlives it.
namespace corvane::platform {

// The lock file's name in the data directory.
inline constexpr const char* kLockFileName = "daemon.lock";

// `dir`'s lock file.
std::string lockFilePath(const std::string& dir);

// The lock of the directory `dir`, taken on its lock file (made when it is
// missing) without waiting; invalid when it is not taken, errno set:
// EWOULDBLOCK when another process holds it, EPERM when the lock file is not
// a regular file of root's alone. A symbolic link is not followed.
UniqueFd lockDirectory(const std::string& dir);

// Whether another process holds that lock, found by trying a shared lock and
// letting it go at once; nothing when it cannot be told (errno set). A
// missing lock file is a free lock, and is not made.
std::optional<bool> directoryLocked(const std::string& dir);

}  // namespace corvane::platform
