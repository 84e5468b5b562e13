#pragma once

#include <cstdint>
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

// True if what stands at the path right after bind is a socket owned by this
// process's effective user: the one just bound, not something swapped in.
// (Neither Linux nor macOS gives a bound socket's file inode through fstat, so
// the type and owner are what can be compared.)
bool boundSocketIsInPlace(const std::string& path);

}  // namespace corvane
