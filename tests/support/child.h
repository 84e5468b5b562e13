#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct ChildResult {
  std::string output;   // standard output, and standard error unless sent elsewhere
  int exitStatus = -1;  // -1 when a signal ended the child
  int signal = 0;       // the signal that ended it, 0 for a normal exit
};

struct ChildOptions {
  // Replaces the whole environment when set.
  std::optional<std::vector<std::string>> environment = std::nullopt;
  // Sends standard error to this file instead of the shared pipe.
  std::optional<std::string> stderrPath = std::nullopt;
};

// Runs `program` with exactly `args` (no shell), standard output and standard
// error joined in one pipe as the helper joins them, reads to end of file and
// waits for the end.
ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options = {});

// Descriptors above 2 of this process that a child would inherit (no
// close-on-exec flag), ascending.
std::vector<int> inheritableDescriptors();

}  // namespace corvane::testing
