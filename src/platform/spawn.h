#pragma once

#include <spawn.h>

namespace corvane::platform {

// Spawn flags beyond the portable ones: on macOS every descriptor the file
// actions do not name is closed in the child (POSIX_SPAWN_CLOEXEC_DEFAULT),
// belt and braces over close-on-exec. Zero elsewhere.
short spawnClosingFlags();

// File actions, added after the child's dup2s, that keep every descriptor
// above standard error out of the child, even one this process inherited
// without close-on-exec: closefrom where glibc has it (2.34 on), and on macOS
// standard input named so that POSIX_SPAWN_CLOEXEC_DEFAULT keeps it.
// Returns 0 or an error number.
int keepOnlyStandardDescriptors(posix_spawn_file_actions_t* actions);

}  // namespace corvane::platform
