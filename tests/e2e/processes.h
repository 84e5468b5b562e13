#pragma once

#include <sys/types.h>

#include <string_view>

namespace corvane::e2e {

// A process below `ancestor` (at any depth) whose kernel name is `comm` (the
// kernel keeps a program name's first 15 bytes); -1 if there is none. Read
// from the host's /proc, which sees into every sandbox's pid namespace.
pid_t descendantNamed(pid_t ancestor, std::string_view comm);

}  // namespace corvane::e2e
