/*
 * Checks the sentences the watch writes about new network services and about giving the user's
 * settings back. The first test compares each builder's line word for word, with one or several
 * services and with or without services left out. The second feeds the builders very long names,
 * passes the lines through recordText, which limits their size, and checks that the reason and the
 * fate of the settings come through whole.
 */
#include "daemon/watch_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/record.h"
#include "support/unset_record.h"
#include "text/words.h"

namespace corvane {
namespace {

using testing::unsetRecord;

TEST(WatchLines, SayWhatHappenedInWords) {
  const TakenIn one{{unsetRecord("USB LAN")}, {}};
  // Two services taken in and one left out: this brings out the plural wording, the extra clause
  // with the reason, and the escaping of a control character in a name.
  const TakenIn two{{unsetRecord("USB LAN"), unsetRecord("Dock\x1b")}, {{"Bridge", "its reason"}}};
  const std::vector<LeftOut> leftOut = {{"A", "full"}, {"B", "unreadable"}};
  // The last field is the reason why a disabled service's settings could not be written back;
  // without it the line says that they were. The service that is gone has its record dropped
  // without a failure to report.
  const std::vector<GiveBackNote> notes = {
      {"Work VPN", Standing::gone, std::nullopt},
      {"Bridge", Standing::disabled, std::nullopt},
      {"Dock", Standing::disabled, "exit 5"},
  };
  // Each line is built while the table is filled, so the loop below only compares. Names left out
  // for the same reason share one mention of it: "full" stands once before A and B, while
  // different reasons each get their own group. An empty list gives an empty line. In the last row
  // the 1 is the number of names written back: Wi-Fi counts as done, Ethernet and Dock as not done
  // or done in part.
  const struct {
    const char* label;
    std::string line;
    std::string expected;
  } rows[] = {
      {"held unknown", heldUnknownLine("EIO"),
       "cannot tell whether a snapshot is held (EIO); the watch keeps looking"},
      {"look failed", lookFailedLine("no listing"),
       "could not look for new network services: no listing"},
      {"take-in failed, names quoted", takeInFailedLine({"A", "B\n"}, "full"),
       "could not take in the new network services (full); nothing was saved or switched; "
       "left as they are: \"A\", \"B\\x0A\""},
      {"none taken in", noneTakenInLine(leftOut),
       "could not take in the new network services; nothing was saved or switched; full: \"A\"; "
       "unreadable: \"B\""},
      {"none taken in, one reason", noneTakenInLine({{"A", "full"}, {"B", "full"}}),
       "could not take in the new network services; nothing was saved or switched; full: \"A\", "
       "\"B\""},
      {"none left out: nothing to say", noneTakenInLine({}), ""},
      {"one switched", switchedLine(one, 7897),
       "switched the new network service to the local proxy at 127.0.0.1:7897: \"USB LAN\""},
      {"two switched, one left out", switchedLine(two, 7890),
       "switched the new network services to the local proxy at 127.0.0.1:7890; could not take "
       "in another, left as it is; its reason: \"Bridge\"; switched: \"USB LAN\", \"Dock\\x1B\""},
      {"one not switched", switchFailedLine(one, "exit 4"),
       "could not switch the new network service (exit 4); its own settings were written back, "
       "and a repeat enable switches it: \"USB LAN\""},
      {"two not switched, one left out", switchFailedLine(two, "exit 4"),
       "could not switch the new network services (exit 4); their own settings were written "
       "back, and a repeat enable switches them; could not take in another, left as it is; its "
       "reason: \"Bridge\"; not switched: \"USB LAN\", \"Dock\\x1B\""},
      {"one not rolled back", rollBackFailedLine(one, "exit 4", "exit 6"),
       "could not switch the new network service (exit 4), nor write its own settings back "
       "(exit 6); the snapshot keeps it for a restore: \"USB LAN\""},
      {"two not rolled back", rollBackFailedLine(two, "exit 4", "exit 6"),
       "could not switch the new network services (exit 4), nor write their own settings back "
       "(exit 6); the snapshot keeps them for a restore: \"USB LAN\", \"Dock\\x1B\""},
      {"gave back, all live", gaveBackLine("127.0.0.1:7897 is held by uid 502", {}),
       "gave the user's own proxy settings back: 127.0.0.1:7897 is held by uid 502"},
      {"gave back, some not live", gaveBackLine("nobody listens", notes),
       "gave the user's own proxy settings back: nobody listens; no longer exists; its record "
       "was dropped: \"Work VPN\"; is disabled; its own settings were written back all the "
       "same: \"Bridge\"; is disabled, and its own settings could not be written back (exit 5); "
       "its record was dropped: \"Dock\""},
      {"give-back failed", giveBackFailedLine("nobody listens", "exit 5"),
       "could not give the user's own proxy settings back (nobody listens): exit 5; the snapshot "
       "is kept, and the watch tries again; see --check"},
      {"give-back failed part-way",
       giveBackFailedLine("nobody listens", "exit 5", {{"Wi-Fi", "Ethernet", "Dock"}, {1, true}}),
       "could not give the user's own proxy settings back (nobody listens): exit 5; the snapshot "
       "is kept, and the watch tries again; see --check; written back: \"Wi-Fi\"; not written "
       "back, or only in part: \"Ethernet\", \"Dock\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.line, row.expected);
  }
}

// A name of about 340 bytes once filled the 400-byte line and cut its
// reason off: each line keeps its reason and what became of the settings
// whole, and cuts the name.
TEST(WatchLines, ALongNameIsCutNeverTheReason) {
  const std::string longName(340, 'n');
  // The expected texts put this right after a colon, where the first test has the opening quote,
  // so the cut name comes with its quotes.
  const std::string cut = text::cutName(longName);
  // Has a comma and blanks in it, so a reason that was cut at either would be noticed.
  const std::string why = "the tool ran 30 s, and did not end within 30 s";
  // Both services taken in and the one left out have the long name, so a builder that cuts only
  // one of its lists still fails.
  const TakenIn taken{{unsetRecord(longName), unsetRecord(longName)}, {{longName, why}}};
  const struct {
    const char* label;
    std::string line;
    std::string kept;  // what must stay whole
  } rows[] = {
      {"take-in failed", takeInFailedLine({longName, longName}, why),
       "(" + why + "); nothing was saved or switched; left as they are: " + cut},
      {"none taken in", noneTakenInLine(taken.leftOut), "nothing was saved or switched; " + why},
      {"switched", switchedLine(taken, 7897), "left as it is; " + why + ": " + cut},
      {"not switched", switchFailedLine(taken, why),
       "(" + why + "); their own settings were written back"},
      {"not rolled back", rollBackFailedLine(taken, why, why),
       "(" + why + "); the snapshot keeps them for a restore: " + cut},
      {"gave back", gaveBackLine(why, {{longName, Standing::disabled, why}}),
       "could not be written back (" + why + "); its record was dropped: " + cut},
      {"give-back failed", giveBackFailedLine(why, why, {{longName, longName}, {1, true}}),
       "the snapshot is kept, and the watch tries again; see --check; written back: " + cut},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The limit applies to the text as it is recorded, so the checks run on this and not on the
    // line as built.
    const std::string recorded = recordText(row.line);
    EXPECT_LE(recorded.size(), kMaxRecordTextBytes);
    EXPECT_NE(recorded.find(row.kept), std::string::npos) << recorded;
    // The long name is 340 letters n; a run of 100 left anywhere would mean that one of its uses
    // was not cut.
    EXPECT_EQ(recorded.find(std::string(100, 'n')), std::string::npos) << recorded;
  }
}

}  // namespace
}  // namespace corvane
