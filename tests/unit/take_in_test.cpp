// Services that appear while the proxy is on are taken in one by one: one
// that cannot be captured or saved is left out, named with the reason, and
// the others are captured all the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/failure.h"
#include "support/memory_tool.h"
#include "switching/operations.h"

namespace corvane {
namespace {

using testing::MemoryTool;

// Only the web proxy and the bypass list are set, which is enough to tell captured settings from
// empty ones.
MemoryTool::Service dock(const std::string& name) {
  return {name, {true, "dock-proxy.example", 3128}, {}, {}, {"*.dock.example"}, false, false};
}

// Keeps the order of leftOut, so the tests check the order as well as the names.
std::vector<std::string> namesOfLeftOut(const TakenIn& taken) {
  std::vector<std::string> names;
  for (const auto& left : taken.leftOut) names.push_back(left.name);
  return names;
}

TEST(TakeIn, EachNewcomerOnItsOwn) {
  // One character over the limit of 255.
  const std::string longName(256, 'x');
  // The tool does know the long name, so a query for it would succeed; only the length check can
  // leave it out.
  MemoryTool tool({dock("Dock Ethernet"), dock(longName), dock("iPhone USB")});
  // "Gone USB" is listed, but its queries fail: it went before it was read.
  const TakenIn taken =
      takeInNewcomers(tool, 1, {longName, "Gone USB", "Dock Ethernet", "iPhone USB"});

  // The elements are read by index below, so a wrong count has to end the test here.
  ASSERT_EQ(taken.added.size(), 2u);
  EXPECT_EQ(taken.added[0].name(), "Dock Ethernet");
  EXPECT_EQ(taken.added[0].web(), ProxyValues(true, "dock-proxy.example", 3128, false));
  EXPECT_EQ(taken.added[0].bypass(), std::vector<std::string>{"*.dock.example"});
  EXPECT_EQ(taken.added[1].name(), "iPhone USB");
  EXPECT_EQ(namesOfLeftOut(taken), (std::vector<std::string>{longName, "Gone USB"}));
  EXPECT_EQ(taken.leftOut[0].why,
            "its record breaks a limit: the name is longer than 255 characters");
  EXPECT_NE(taken.leftOut[1].why.find("could not be read"), std::string::npos)
      << taken.leftOut[1].why;
  // The service name is looked for as the last argument of a run.
  for (const ToolArgs& run : tool.runs())
    EXPECT_NE(run.back(), longName) << "a name over the limit is not even queried";
}

TEST(TakeIn, NoRecordBeyondTheThirtySecond) {
  MemoryTool tool({dock("USB LAN"), dock("iPhone USB")});
  // Taken as a baseline, so that only runs made by the call below are compared.
  const std::size_t before = tool.runs().size();
  const TakenIn full = takeInNewcomers(tool, 32, {"USB LAN"});
  EXPECT_TRUE(full.added.empty());
  EXPECT_EQ(namesOfLeftOut(full), std::vector<std::string>{"USB LAN"});
  EXPECT_EQ(full.leftOut[0].why, "the snapshot holds 32 records already, the most it may");
  EXPECT_EQ(tool.runs().size(), before) << "a service left out for the count is not read";

  // 31 records leave room for one: the first name in the list gets it and the second is left out,
  // though both can be read.
  const TakenIn last = takeInNewcomers(tool, 31, {"USB LAN", "iPhone USB"});
  ASSERT_EQ(last.added.size(), 1u);
  EXPECT_EQ(last.added[0].name(), "USB LAN");
  EXPECT_EQ(namesOfLeftOut(last), std::vector<std::string>{"iPhone USB"});
}

TEST(TakeIn, AFirstCaptureRefusesMoreThanThirtyTwoServicesBeforeReadingAny) {
  std::vector<MemoryTool::Service> services;
  std::vector<std::string> names;
  // 33 is one more than a snapshot may hold.
  for (int i = 0; i < 33; ++i) {
    services.push_back(dock("Bridge " + std::to_string(i)));
    names.push_back(services.back().name);
  }
  MemoryTool tool(services);
  // Unlike takeInNewcomers, which leaves out the surplus, a first capture is refused as a whole.
  EXPECT_THROW(captureSettings(tool, names), HelperFailure);
  EXPECT_TRUE(tool.runs().empty());
  // With one name fewer the count is exactly 32, which is still accepted.
  names.pop_back();
  EXPECT_EQ(captureSettings(tool, names).size(), 32u);
}

}  // namespace
}  // namespace corvane
