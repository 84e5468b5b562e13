#include "service/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/failure.h"

namespace corvane {
namespace {

using Names = std::vector<std::string>;

ProxySnapshot record(const std::string& name, std::int64_t webPort = 8080) {
  const ProxyValues unset(false, "", 0);
  return ProxySnapshot(name, ProxyValues(true, "proxy.example", webPort), unset, unset, {});
}

const std::string kComposed = "Caf\xC3\xA9";     // é as one code point
const std::string kDecomposed = "Cafe\xCC\x81";  // e + combining acute

TEST(Findings, JudgeEachRecordAgainstTheListing) {
  const Snapshot snapshot = {record("Wi-Fi"), record("Work VPN"), record("Bridge"),
                             record(kDecomposed), record("Ethernet", 70000)};
  const auto findings =
      judgeRecords(snapshot, {"Wi-Fi", kComposed, "Ethernet"}, {"Bridge", "Work VPN 2"});
  ASSERT_EQ(findings.size(), snapshot.size());
  EXPECT_EQ(findings[0], (RecordFinding{"Wi-Fi", Standing::live, std::nullopt}));
  EXPECT_EQ(findings[1], (RecordFinding{"Work VPN", Standing::gone, std::nullopt}));
  EXPECT_EQ(findings[2], (RecordFinding{"Bridge", Standing::disabled, std::nullopt}));
  EXPECT_EQ(findings[3].standing, Standing::live) << "canonically equivalent names are one service";
  EXPECT_EQ(findings[4].standing, Standing::live);
  ASSERT_TRUE(findings[4].breach);
  EXPECT_NE(findings[4].breach->find("70000"), std::string::npos) << *findings[4].breach;

  EXPECT_EQ(liveRecords(snapshot, findings), (Snapshot{snapshot[0], snapshot[3], snapshot[4]}));
}

// A record is judged gone only on the word of a listing as the tool prints
// it, header first: an error sentence printed with status 0 would read as
// one service's name, and every record would be judged gone.
TEST(Findings, OnlyAListingAsTheToolPrintsItJudgesARecordGone) {
  const std::string header = "An asterisk (*) denotes that a network service is disabled.\n";
  const Snapshot snapshot = {record("Wi-Fi"), record("Bridge"), record("Work VPN")};
  const struct {
    const char* label;
    std::string listing;
    std::vector<Standing> standings;  // none: refused
  } cases[] = {
      {"the tool's listing",
       header + "Wi-Fi\n*Bridge\nEthernet\n",
       {Standing::live, Standing::disabled, Standing::gone}},
      {"every service disabled",
       header + "*Wi-Fi\n*Bridge\n",
       {Standing::disabled, Standing::disabled, Standing::gone}},
      {"an error sentence at status 0", "Error: Unable to read network database.\n", {}},
      {"an error sentence after the header", header + "** Error: Unable to read it.\n", {}},
      {"nothing at all", "", {}},
      {"the header and no service", header, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.standings.empty()) {
      EXPECT_THROW(judgeAgainstListing(snapshot, c.listing), HelperFailure);
      continue;
    }
    std::vector<Standing> standings;
    for (const auto& finding : judgeAgainstListing(snapshot, c.listing))
      standings.push_back(finding.standing);
    EXPECT_EQ(standings, c.standings);
  }
}

TEST(Findings, RefusalsOfARestoreWithAndWithoutGivingUp) {
  const RecordFinding live{"Wi-Fi", Standing::live, std::nullopt};
  const RecordFinding gone{"Work VPN", Standing::gone, std::nullopt};
  const RecordFinding disabled{"Bridge", Standing::disabled, std::nullopt};
  const RecordFinding overLimit{"LAN", Standing::live, "web port 70000 is not from 0 to 65535"};
  struct Case {
    const char* label;
    std::vector<RecordFinding> findings;
    std::size_t refused;         // without giving up
    std::size_t refusedDroping;  // giving up on services that are not live
  };
  const Case cases[] = {
      {"all live", {live, live}, 0, 0},
      {"one gone, one disabled", {live, gone, disabled}, 2, 0},
      {"a live record over a limit", {live, overLimit, gone}, 2, 1},
      {"every record gone", {gone}, 1, 0},
      {"empty snapshot", {}, 1, 0},
      {"33 records", std::vector<RecordFinding>(33, live), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(restoreRefusals(c.findings, false).size(), c.refused);
    EXPECT_EQ(restoreRefusals(c.findings, true).size(), c.refusedDroping);
  }
  const auto refusals = restoreRefusals({live, gone}, false);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find("\"Work VPN\": gone"), std::string::npos) << refusals[0];
}

// A record over the limits stops the daemon's own give-back, whose line has a
// bound: its reason comes first, and a long name is cut after it.
TEST(Findings, ARecordOverTheLimitsIsRefusedReasonFirstWithItsNameCut) {
  const std::string longName(340, 'n');
  const RecordFinding crowded{longName, Standing::live, "the bypass list is too long"};
  for (const bool dropGone : {false, true}) {
    SCOPED_TRACE(dropGone ? "dropping the gone" : "keeping every record");
    const auto refusals = restoreRefusals({crowded}, dropGone);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(
        refusals[0].starts_with("a held record breaks a limit, the bypass list is too long: \"nnn"))
        << refusals[0];
    EXPECT_LT(refusals[0].size(), 150u) << refusals[0];
  }
}

TEST(Findings, APasswordNoteNamesEachKindThatAskedForOne) {
  const ProxyValues plain(true, "proxy.example", 8080);
  const ProxyValues withPassword(true, "proxy.example", 8080, true);
  const ProxyValues without(true, "proxy.example", 8080, false);
  EXPECT_EQ(passwordNote(ProxySnapshot("Wi-Fi", plain, without, plain, {})), std::nullopt);
  const auto note = passwordNote(ProxySnapshot("Wi-Fi", withPassword, without, withPassword, {}));
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->starts_with("\"Wi-Fi\": its web, SOCKS proxy asked for a password")) << *note;
}
}  // namespace
}  // namespace corvane
