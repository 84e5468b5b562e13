// The daemon's answers to the request words, through the in-memory tool.
#include "daemon/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/failure.h"
#include "common/protocol.h"
#include "service/service.h"
#include "support/memory_tool.h"
#include "support/system_log_seen.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::MemoryTool;

// The in-memory tool, whose first setting run fails after `before` has run;
// every other run goes through as it would.
class FirstSettingFails final : public Tool {
 public:
  explicit FirstSettingFails(MemoryTool tool) : tool_(std::move(tool)) {}

  std::string run(const ToolArgs& args) override { return tool_.run(args); }
  std::string query(const ToolArgs& args) override { return tool_.query(args); }
  void apply(const ToolArgs& args) override {
    if (!failed_) {
      failed_ = true;
      if (before) before();
      throw HelperFailure::invalid(args.at(0) + " failed");
    }
    tool_.apply(args);
  }

  std::function<void()> before;

 private:
  MemoryTool tool_;
  bool failed_ = false;
};

// A first enable that fails is rolled back, and its snapshot removed; when
// the removal fails, the record says the snapshot stayed, and why.
TEST(Answer, AFailedEnableWhoseSnapshotStaysSaysWhy) {
  testing::TempDir dir;
  auto owned = std::make_unique<FirstSettingFails>(
      MemoryTool({{"Wi-Fi", {true, "corp.example", 8080}, {}, {}, {}, false, false}}));
  FirstSettingFails& tool = *owned;
  CorvaneProxyService service(501, {dir / "data", dir / "run", "/nonexistent"}, std::move(owned));
  // Something the daemon cannot unlink now stands where the snapshot was.
  tool.before = [&service] {
    std::filesystem::remove(service.backup());
    std::filesystem::create_directories(service.backup() + "/in the way");
  };
  testing::SystemLogSeen log;
  EXPECT_EQ(answer(service, std::string(protocol::kEnable)), protocol::kFailed);
  ASSERT_FALSE(log.seen.empty());
  const std::string& line = log.seen.back().second;
  EXPECT_TRUE(line.starts_with("enable failed: ")) << line;
  EXPECT_NE(line.find("the snapshot could not be removed (unlink " + service.backup()),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("nothing is kept"), std::string::npos) << line;
  EXPECT_EQ(answer(service, std::string(protocol::kStatus)), protocol::kOn);
}

}  // namespace
}  // namespace corvane
