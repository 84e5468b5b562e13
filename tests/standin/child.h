#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/standin.h"
#include "support/temp_dir.h"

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

// A stand-in in a fresh directory, and a way to call it.
class StandinTest : public ::testing::Test {
 protected:
  ChildResult run(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    return runChild(Standin::executable(), args, options);
  }

  // Two enabled services with something set, one disabled with nothing set.
  static nlohmann::json sampleState();

  TempDir dir;
  Standin standin{dir.path()};
};

}  // namespace corvane::testing
