#pragma once

#include <map>
#include <optional>
#include <string>

#include "e2e/files.h"
#include "e2e/sandbox.h"

namespace corvane::e2e {

// The one line a failed start writes to standard error.
inline const std::string kStartFailure = "Corvane proxy helper initialization failed\n";

// The helper ended on its own with status 3, that line, and a second one
// that gives `reason` and points to the check for `owner`; nothing else.
void expectStartFailure(const std::optional<HelperExit>& exit, const std::string& reason,
                        const std::string& owner = std::to_string(kOwner));

// Every item below `dir` (not following symbolic links), by relative path.
std::map<std::string, PathState> inspectTree(const std::string& dir);

}  // namespace corvane::e2e
