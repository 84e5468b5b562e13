#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/failure.h"
#include "common/protocol.h"
#include "networksetup/tool.h"
#include "support/memory_tool.h"
#include "switching/commands.h"
#include "switching/operations.h"

namespace corvane {
namespace {

using testing::MemoryTool;

// Every kind of setting that activation changes and restoration writes back:
// servers on and off, bypass domains and none, both automatic settings on.
// Every proxy has a server and a port, so that all of it can be written back.
MemoryTool arranged() {
  return MemoryTool({
      {"Wi-Fi",
       {true, "proxy.example", 3128},
       {false, "secure.example", 443},
       {true, "socks.example", 1080},
       {"*.example", "10.0.0.0/8"},
       true,
       false},
      {"Ethernet",
       {false, "old.example", 8080},
       {true, "secure.example", 8443},
       {false, "socks.example", 9050},
       {},
       false,
       true},
  });
}

Snapshot captured(MemoryTool& tool) {
  return captureSettings(tool, listServices(tool));
}

TEST(Activation, PointsEveryServiceAtTheLocalProxyAfterOneListing) {
  MemoryTool tool = arranged();
  const Snapshot before = captured(tool);
  const std::size_t earlier = tool.runs().size();

  ASSERT_TRUE(activateOrRollBack(tool, before));

  // The listing that validates comes before any setting run.
  ASSERT_LT(earlier, tool.runs().size());
  EXPECT_EQ(tool.runs()[earlier], ToolArgs{"-listallnetworkservices"});
  EXPECT_EQ(tool.runs().size() - earlier - 1, tool.settings().size());
  const ProxyValues local(true, std::string(protocol::kLocalHost), protocol::kLocalPort, false);
  for (const ProxySnapshot& record : captured(tool)) {
    SCOPED_TRACE(record.name());
    EXPECT_EQ(record.web(), local);
    EXPECT_EQ(record.secure(), local);
    EXPECT_EQ(record.socks(), local);
    EXPECT_EQ(record.bypass(), (std::vector<std::string>{
                                   "localhost", std::string(protocol::kLocalHost), "*.local"}));
    EXPECT_EQ(record.autoProxy(), false);
    EXPECT_EQ(record.autoDiscovery(), false);
  }
}

TEST(Activation, AFailureAtEachRunIsRolledBackToTheCapturedSettings) {
  // How many setting runs a whole activation takes, measured.
  MemoryTool measured = arranged();
  const Snapshot before = captured(measured);
  ASSERT_TRUE(activateOrRollBack(measured, before));
  const std::size_t runs = measured.settings().size();
  ASSERT_GT(runs, 0u);

  for (std::size_t failing = 0; failing < runs; ++failing) {
    SCOPED_TRACE("activation run " + std::to_string(failing) + " of " + std::to_string(runs) +
                 " fails");
    MemoryTool tool = arranged();
    ASSERT_EQ(captured(tool), before);
    tool.failSetting(failing);

    EXPECT_FALSE(activateOrRollBack(tool, before));

    // The activation stopped at the failed run; then came the listing of the
    // restoration's own check and every restoration run, in order.
    const std::vector<ToolArgs>& settings = tool.settings();
    ASSERT_EQ(settings.size(), failing + 1 + restorationRuns(before).size());
    EXPECT_EQ(std::vector<ToolArgs>(settings.begin(), settings.begin() + failing + 1),
              std::vector<ToolArgs>(measured.settings().begin(),
                                    measured.settings().begin() + failing + 1));
    EXPECT_EQ(std::vector<ToolArgs>(settings.begin() + failing + 1, settings.end()),
              restorationRuns(before));
    EXPECT_EQ(captured(tool), before);
  }
}

TEST(Activation, ARollBackThatFailsTooIsThrown) {
  MemoryTool tool = arranged();
  const Snapshot before = captured(tool);
  // The first activation run fails, and then the first restoration run.
  tool.failSetting(0);
  tool.failSetting(1);
  EXPECT_THROW(activateOrRollBack(tool, before), HelperFailure);
  EXPECT_EQ(tool.settings().size(), 2u);
}

}  // namespace
}  // namespace corvane
