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

// Whether a process accepts connections on the socket at `path`.
enum class SocketProbe {
  answers,  // a helper is serving there (or its queue is full): leave it
  refused,  // no one listens: the file is stale
  gone,     // nothing is at the path any more
  unknown,  // the connect failed otherwise: nothing can be concluded
};

// Connects without blocking and closes at once. Only a refused connect
// shows a socket to be stale; its owner alone says nothing about that.
SocketProbe probeSocket(const std::string& path);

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
