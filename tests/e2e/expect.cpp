#include "e2e/expect.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane::e2e {

void expectStartFailure(const std::optional<HelperExit>& exit) {
  ASSERT_TRUE(exit) << "the helper did not end: it started serving";
  EXPECT_EQ(exit->status, 3);
  EXPECT_EQ(exit->out, "");
  EXPECT_EQ(exit->err, kStartFailure);
}

std::map<std::string, PathState> inspectTree(const std::string& dir) {
  std::map<std::string, PathState> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    tree[std::filesystem::relative(entry.path(), dir)] = inspect(entry.path());
  }
  return tree;
}

}  // namespace corvane::e2e
