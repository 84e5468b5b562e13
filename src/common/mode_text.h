#pragma once

#include <sys/types.h>

#include <string>

namespace corvane {

// The permission bits of a file mode as an administrator writes them for
// chmod: four octal digits, "0600".
std::string octalMode(mode_t mode);

}  // namespace corvane
