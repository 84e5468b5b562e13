#pragma once

#include <string>

#include "faults.h"

namespace corvane::standin {

// Does what `fault` asks for before the command runs. The actions that
// replace the command (exit, signal, flood, raw) end the process here, and
// hang never ends it; the others return and the command runs as usual.
void actBefore(const Fault& fault);

// The command's output as `fault` wants it printed.
std::string alterOutput(const Fault& fault, std::string output);

}  // namespace corvane::standin
