#pragma once

#include <string>
#include <vector>

namespace corvane {

using ToolArgs = std::vector<std::string>;

// Runs the executable at the absolute `path` with exactly `args` (no shell),
// its standard output and standard error joined in one pipe, and returns what
// it printed. Throws std::system_error when it cannot be started and
// HelperFailure::invalid unless it exits with status 0. Output that is not
// valid UTF-8 comes back as the empty text.
std::string runTool(const std::string& path, const ToolArgs& args);

// The same for a reading of settings that will be saved: output that is not
// valid UTF-8 is refused with HelperFailure::invalid, so that an unreadable
// answer is never taken for "nothing set".
std::string runQuery(const std::string& path, const ToolArgs& args);

}  // namespace corvane
