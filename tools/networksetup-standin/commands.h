#pragma once

#include <string>
#include <vector>

#include "state.h"

namespace corvane::standin {

// What one run of the tool prints and ends with.
struct Outcome {
  std::string output;  // standard output
  int status = 0;
  bool changed = false;  // the state was changed and must be saved
};

// The tool's status for every refused command line.
inline constexpr int kParameterErrorStatus = 4;

// Carries out one argument list (without the program name) against `state`,
// as the real tool would: readings print reports, settings change `state`
// and print nothing. Arguments are compared byte for byte.
Outcome runCommand(State& state, const std::vector<std::string>& args);

}  // namespace corvane::standin
