#pragma once

#include "platform/fd.h"

namespace corvane::platform {

// A pipe whose both ends are close-on-exec. False (errno set) on failure.
bool closeOnExecPipe(UniqueFd& readEnd, UniqueFd& writeEnd);

}  // namespace corvane::platform
