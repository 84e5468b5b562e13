/*
 * Runs planGiveBack over one snapshot of four unset records and checks which names it keeps, which
 * positions it lists as not live and how many refusals it returns. Each row gives its findings in
 * snapshot order, one to a record, so a number in notLive is an index into both lists.
 */
#include "service/give_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/unset_record.h"

namespace corvane {
namespace {

using testing::unsetRecord;

TEST(GiveBackPlan, KeepsTheLiveRecordsAndGivesUpTheOthersOnlyWhenAsked) {
  const Snapshot snapshot = {unsetRecord("Wi-Fi"), unsetRecord("Work VPN"), unsetRecord("Bridge"),
                             unsetRecord("Ethernet")};
  const RecordFinding wifi{"Wi-Fi", Standing::live, std::nullopt};
  const RecordFinding vpn{"Work VPN", Standing::gone, std::nullopt};
  const RecordFinding bridge{"Bridge", Standing::disabled, std::nullopt};
  const RecordFinding ethernet{"Ethernet", Standing::live, std::nullopt};
  // Live but with a limit text: with dropGone set this record stays in kept and still adds one
  // refusal.
  const RecordFinding crowded{"Ethernet", Standing::live, "the bypass list is too long"};
  const struct {
    const char* label;
    std::vector<RecordFinding> findings;
    // Covers disabled records as well as gone ones: when set, Work VPN and Bridge land in notLive
    // as 1 and 2; when not, both stay in kept, notLive is empty and they make 2 refusals.
    bool dropGone;
    std::vector<std::string> kept;
    std::vector<std::size_t> notLive;
    std::size_t refusals;
  } rows[] = {
      {"all live",
       {wifi, {"Work VPN", Standing::live, {}}, {"Bridge", Standing::live, {}}, ethernet},
       false,
       {"Wi-Fi", "Work VPN", "Bridge", "Ethernet"},
       {},
       0},
      {"some not live, refused",
       {wifi, vpn, bridge, ethernet},
       false,
       {"Wi-Fi", "Work VPN", "Bridge", "Ethernet"},
       {},
       2},
      {"some not live, given up",
       {wifi, vpn, bridge, ethernet},
       true,
       {"Wi-Fi", "Ethernet"},
       {1, 2},
       0},
      {"a live record over the limits is refused all the same",
       {wifi, vpn, bridge, crowded},
       true,
       {"Wi-Fi", "Ethernet"},
       {1, 2},
       1},
      {"none live, all given up",
       {{"Wi-Fi", Standing::gone, {}}, vpn, bridge, {"Ethernet", Standing::gone, {}}},
       true,
       {},
       {0, 1, 2, 3},
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const GiveBackPlan plan = planGiveBack(snapshot, row.findings, row.dropGone);
    EXPECT_EQ(namesOf(plan.kept), row.kept);
    EXPECT_EQ(plan.notLive, row.notLive);
    EXPECT_EQ(plan.refusals.size(), row.refusals);
  }
}

}  // namespace
}  // namespace corvane
