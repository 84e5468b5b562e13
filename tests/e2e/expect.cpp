#include "e2e/expect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace corvane::e2e {

void expectStartFailure(const std::optional<HelperExit>& exit, const std::string& reason,
                        const std::string& owner) {
  ASSERT_TRUE(exit) << "the helper did not end: it started serving";
  EXPECT_EQ(exit->status, 3);
  EXPECT_EQ(exit->out, "");
  ASSERT_TRUE(exit->err.starts_with(kStartFailure)) << exit->err;
  const std::string second = exit->err.substr(kStartFailure.size());
  // The stamp, then the reason, then the check that says more.
  const std::regex line(
      "[-0-9T:]+Z corvane-proxyhelper: start failed: .*; see: sudo "
      "/opt/corvane/corvane-proxyhelper --check --owner " +
      owner + "\n");
  EXPECT_TRUE(std::regex_match(second, line)) << second;
  EXPECT_NE(second.find(reason), std::string::npos) << second;
}

std::map<std::string, PathState> inspectTree(const std::string& dir) {
  std::map<std::string, PathState> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    tree[std::filesystem::relative(entry.path(), dir)] = inspect(entry.path());
  }
  return tree;
}

}  // namespace corvane::e2e
