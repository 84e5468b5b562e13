#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// What stands at the control socket path before start-up binds it.
enum class SocketPathItem {
  absent,   // nothing: bind may create the socket
  stale,    // a socket left by an earlier run (root's or the owner's): replace it
  foreign,  // anything else, a symbolic link of any kind included: leave it
};

// Judges the path itself, never what a symbolic link there points to; a path
// that cannot be examined counts as foreign.
SocketPathItem examineSocketPath(const std::string& path, std::uint32_t owner);

// Where a socket file stands, as lstat of its path tells. (Neither Linux nor
// macOS gives a bound socket's file inode through fstat, so the path is what
// can be compared.)
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What stands at the path right after bind, if it is a socket owned by this
// process's effective user: the one just bound, not something swapped in.
std::optional<FileIdentity> boundSocketIdentity(const std::string& path);

// Removes the socket file at `path` only if it is still the one bound
// there; true if it was removed.
bool removeBoundSocket(const std::string& path, const FileIdentity& bound);

}  // namespace corvane
