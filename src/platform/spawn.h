#pragma once

#include <spawn.h>

namespace corvane::platform {

// Spawn flags beyond the portable ones: on macOS every descriptor the file
// actions do not name is closed in the child (POSIX_SPAWN_CLOEXEC_DEFAULT),
// belt and braces over close-on-exec. Zero elsewhere.
short spawnClosingFlags();

// Keeps every descriptor above standard error out of the child about to be
// spawned, even one this process inherited without close-on-exec. Called
// after the child's dup2s are added. Where glibc has it (2.34 on), every such
// descriptor of this process is marked close-on-exec at once, or, where the
// kernel refuses that, a closefrom is added to the file actions; on macOS
// standard input is named so that POSIX_SPAWN_CLOEXEC_DEFAULT keeps it.
// Returns 0 or an error number.
int keepOnlyStandardDescriptors(posix_spawn_file_actions_t* actions);

}  // namespace corvane::platform
