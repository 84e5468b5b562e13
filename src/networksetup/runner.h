#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvane {

using ToolArgs = std::vector<std::string>;

// How long one run may take before it is killed and fails: a real
// networksetup run takes well under a second, and a hung one must not stop
// the daemon's one thread.
inline constexpr std::chrono::seconds kToolTimeLimit{30};

// Runs the executable at the absolute `path` with exactly `args` (no shell),
// its standard output and standard error joined in one pipe, as
// platform::runChild does, and returns what it printed. Throws
// std::system_error when it cannot be started and HelperFailure::invalid
// unless it exits with status 0 (its reason names the tool, its first
// argument and how it ended, never the arguments after it: ToolAt adds the
// service's name, and the values are the user's), or when it has not ended
// within `limit` ("did not end within 30 s": it was killed with its process
// group). Output that is not valid UTF-8 comes back as the empty text.
std::string runTool(const std::string& path, const ToolArgs& args,
                    std::chrono::seconds limit = kToolTimeLimit);

// The same for a run whose output is kept as the user's own settings: output
// that is not valid UTF-8, that carries the tool's own error sentence, or
// that is no report of the query's shape (queryOutputFault), fails the run
// (HelperFailure::invalid) instead of being read as "no proxy".
std::string runToolStrict(const std::string& path, const ToolArgs& args,
                          std::chrono::seconds limit = kToolTimeLimit);

// A run that changes a setting: it fails unless it exits with status 0 and
// prints no error sentence, so that a change the tool refused in words is
// rolled back like any other failure.
void runSetting(const std::string& path, const ToolArgs& args,
                std::chrono::seconds limit = kToolTimeLimit);

}  // namespace corvane
