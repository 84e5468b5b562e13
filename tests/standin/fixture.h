#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::testing {

// A stand-in in a fresh directory, and a way to call it.
class StandinTest : public ::testing::Test {
 protected:
  ChildResult run(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    return runChild(Standin::executable(), args, options);
  }

  // Two enabled services with something set (Wi-Fi a PAC URL, the wired port
  // proxy auto-discovery), one disabled with nothing set.
  static nlohmann::json sampleState();

  TempDir dir;
  Standin standin{dir.path()};
};

}  // namespace corvane::testing
