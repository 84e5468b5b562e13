#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace corvane {

// The one name pattern of the files that replaceFile writes next to its
// target before the rename: "<target>.tmp-<pid>-<attempt>". Writer and
// clean-up share it so that the clean-up never touches anything else.
std::string temporaryPath(const std::string& path, pid_t pid, int attempt);

// True when `name` (a bare directory entry) is what temporaryPath gives for a
// target named `target` in the same directory: digits, a dash, digits.
bool isTemporaryName(std::string_view name, std::string_view target);

// Removes, from directory `dir`, the temporary files that a writer of `path`
// (a file in `dir`) left behind when it was killed before its rename: regular
// files owned by root with exactly the pattern above, examined without
// following links. Anything else is left alone, and so is a leftover that
// cannot be removed: a stale copy must never stop the helper from starting.
// Returns how many it removed.
int removeLeftovers(const std::string& dir, const std::string& path);

}  // namespace corvane
