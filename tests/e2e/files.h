#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>

namespace corvane::e2e {

// What lstat and a look inside tell about one path, to show that the helper
// left an item exactly as it found it.
struct PathState {
  bool exists = false;
  mode_t mode = 0;  // type and permission bits
  uid_t uid = 0;
  gid_t gid = 0;
  ino_t inode = 0;
  std::string content;  // a regular file's bytes, or a symbolic link's target

  bool operator==(const PathState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PathState& state);

PathState inspect(const std::string& path);

// Whether anything is at `path` (not following a final symbolic link), by
// lstat alone: a poll for a file the daemon removes must not read it, since
// it may go between the look and the read.
bool exists(const std::string& path);

// Permission bits of a path (not following a final symbolic link).
mode_t permissions(const std::string& path);

// Leaves a socket file at `path`, as a process that ended without removing
// it would, owned by `uid` and group 0, with `mode`.
void makeStaleSocket(const std::string& path, uid_t uid, mode_t mode = 0755);

void makeDirectory(const std::string& path, mode_t mode, uid_t uid = 0);
void makeSymlink(const std::string& target, const std::string& path);
void changeMode(const std::string& path, mode_t mode);

}  // namespace corvane::e2e
