// What the daemon records of a failed enable or restore says what became of
// the user's settings, and keeps saying it within the line's limit whatever
// the names are.
#include "daemon/request_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "service/record.h"
#include "text/words.h"

namespace corvane {
namespace {

const std::string kRun = "/usr/sbin/networksetup -setwebproxystate exited with status 14";
const std::string kKept =
    "the roll-back failed too: your own settings are kept in the snapshot; `corvane-proxyctl "
    "restore` gives them back once the tool works";

EnableFailure failed(const std::string& why, EnableEnd end,
                     const std::function<void(EnableFailure&)>& more = {}) {
  EnableFailure failure;
  failure.why = why;
  failure.end = end;
  if (more) more(failure);
  return failure;
}

TEST(RequestLines, AFailedEnableSaysWhereItLeftTheSettings) {
  struct Row {
    const char* label;
    EnableFailure failure;
    std::string line;
  };
  const Row rows[] = {
      {"before switching",
       failed("the service listing names no enabled service", EnableEnd::nothingSwitched),
       "enable failed: the service listing names no enabled service; nothing was switched"},
      {"rolled back", failed(kRun, EnableEnd::putBack),
       "enable failed: " + kRun + "; the settings were put back"},
      {"rolled back, a snapshot held before",
       failed(kRun, EnableEnd::putBack, [](EnableFailure& f) { f.earlier = true; }),
       "enable failed: " + kRun + "; the settings were put back, and the snapshot is kept"},
      {"rolled back, the new snapshot left",
       failed(kRun, EnableEnd::putBack,
              [](EnableFailure& f) { f.removalWhy = "unlink /x: Is a directory"; }),
       "enable failed: " + kRun +
           "; the settings were put back, but the snapshot could not be removed (unlink /x: Is a "
           "directory): status answers ON until a restore"},
      {"the roll-back failed",
       failed(kRun, EnableEnd::rollBackFailed,
              [](EnableFailure& f) {
                f.rollBackWhy = "the service listing names no enabled service";
              }),
       "enable failed: " + kRun + "; " + kKept +
           " (the roll-back: the service listing names no enabled service)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(enableFailedLine(row.failure), row.line);
  }
}

TEST(RequestLines, AFailedRestoreNamesWhatWasWrittenBackAndWhatWasNot) {
  const std::vector<std::string> names = {"Wi-Fi", "Ethernet", "iPhone USB"};
  struct Row {
    const char* label;
    RestoreFailure failure;
    std::string line;
  };
  const Row rows[] = {
      {"refused before any run",
       {"a held service no longer exists: \"VPN\"", {}, 0, false},
       "restore failed: a held service no longer exists: \"VPN\"; nothing was written back, and "
       "the snapshot is kept"},
      {"the first run failed",
       {kRun, names, 0, true},
       "restore failed: " + kRun +
           "; the snapshot is kept, and a restore tries again; not written back, or only in "
           "part: \"Wi-Fi\", \"Ethernet\", \"iPhone USB\""},
      {"the second service failed",
       {kRun, names, 1, true},
       "restore failed: " + kRun +
           "; the snapshot is kept, and a restore tries again; written back: \"Wi-Fi\"; not "
           "written back, or only in part: \"Ethernet\", \"iPhone USB\""},
      {"every service written, the file stayed",
       {"unlink /x: Is a directory", names, 3, true},
       "restore failed: unlink /x: Is a directory; every held service was written back (3 "
       "services), but the snapshot could not be removed: status answers ON until a restore"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(restoreFailedLine(row.failure), row.line);
  }
}

// A name of about 340 bytes once filled the 400-byte line, and the reason
// was cut: now the name is cut, and what became of the settings stays whole.
TEST(RequestLines, ALongNameIsCutNeverTheReasonNorTheOutcome) {
  const std::string longName(340, 'n');
  const std::string named = kRun + " (service " + text::cutName(longName) + ")";
  const std::string enable = recordText(
      enableFailedLine(failed(named, EnableEnd::rollBackFailed,
                              [&named](EnableFailure& f) { f.rollBackWhy = named + " again"; })));
  EXPECT_LE(enable.size(), kMaxRecordTextBytes);
  EXPECT_NE(enable.find(kRun + " (service \"nnn"), std::string::npos) << enable;
  EXPECT_NE(enable.find(kKept), std::string::npos) << enable;

  const std::string left = recordText(leftOutLine("enable", {longName, named}));
  EXPECT_LE(left.size(), kMaxRecordTextBytes);
  EXPECT_EQ(left, "enable left a new network service as it is (" + named +
                      "): " + text::cutName(longName));

  std::vector<std::string> many(32, longName);
  const std::string restore = recordText(restoreFailedLine({named, many, 5, true}));
  EXPECT_LE(restore.size(), kMaxRecordTextBytes);
  EXPECT_NE(
      restore.find(named + "; the snapshot is kept, and a restore tries again; written back: "),
      std::string::npos)
      << restore;
}

TEST(RequestLines, AServiceAnEnableLeftOutIsNamedAfterTheReason) {
  EXPECT_EQ(leftOutLine("enable 7890", {"USB\nLAN", "its record breaks a limit: x"}),
            "enable 7890 left a new network service as it is (its record breaks a limit: x): "
            "\"USB\\x0ALAN\"");
}

TEST(Words, CutNameKeepsAShortNameAndCutsALongOneAtACharacter) {
  EXPECT_EQ(text::cutName("Wi-Fi"), "\"Wi-Fi\"");
  EXPECT_EQ(text::cutName("a\x1b[2Jb"), "\"a\\x1B[2Jb\"");
  const std::string exact(text::kMaxNameBytes, 'x');
  EXPECT_EQ(text::cutName(exact), "\"" + exact + "\"");
  // Two-byte letters: the cut falls between two of them, never inside one.
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "\xC3\xBC";
  const std::string cut = text::cutName(umlauts);
  EXPECT_LE(cut.size(), text::kMaxNameBytes + 2);
  EXPECT_TRUE(cut.ends_with("\xC3\xBC...\"")) << cut;
}

TEST(Words, NamesListShowsAFewAndCountsTheRest) {
  EXPECT_EQ(text::namesList({}), "");
  EXPECT_EQ(text::namesList({"A"}), "\"A\"");
  EXPECT_EQ(text::namesList({"A", "B", "C"}), "\"A\", \"B\", \"C\"");
  EXPECT_EQ(text::namesList({"A", "B", "C", "D", "E"}), "\"A\", \"B\", \"C\" and 2 more");
}

}  // namespace
}  // namespace corvane
