#include "daemon/watch_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

ProxySnapshot record(const std::string& name) {
  const ProxyValues unset(false, "", 0);
  return ProxySnapshot(name, unset, unset, unset, {});
}

TEST(WatchLines, SayWhatHappenedInWords) {
  const TakenIn one{{record("USB LAN")}, {}};
  const TakenIn two{{record("USB LAN"), record("Dock\x1b")}, {{"Bridge", "its reason"}}};
  const std::vector<LeftOut> leftOut = {{"A", "full"}, {"B", "unreadable"}};
  const std::vector<GiveBackNote> notes = {
      {"Work VPN", Standing::gone, std::nullopt},
      {"Bridge", Standing::disabled, std::nullopt},
      {"Dock", Standing::disabled, "exit 5"},
  };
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
       "could not take in \"A\", \"B\\x0A\" (full); nothing was saved or switched"},
      {"none taken in", noneTakenInLine(leftOut),
       "could not take in \"A\" (full), \"B\" (unreadable); nothing was saved or switched"},
      {"none left out: nothing to say", noneTakenInLine({}), ""},
      {"one switched", switchedLine(one, 7897),
       "switched the new network service \"USB LAN\" to the local proxy at 127.0.0.1:7897"},
      {"two switched, one left out", switchedLine(two, 7890),
       "switched the new network services \"USB LAN\", \"Dock\\x1B\" to the local proxy at "
       "127.0.0.1:7890; could "
       "not take in \"Bridge\" (its reason), left as they are"},
      {"one not switched", switchFailedLine(one, "exit 4"),
       "could not switch the new network service \"USB LAN\" (exit 4); its own settings were "
       "written back, and a repeat enable switches it"},
      {"two not switched, one left out", switchFailedLine(two, "exit 4"),
       "could not switch the new network services \"USB LAN\", \"Dock\\x1B\" (exit 4); their own "
       "settings were written back, and a repeat enable switches them; could not take in "
       "\"Bridge\" (its reason), left as they are"},
      {"one not rolled back", rollBackFailedLine(one, "exit 4", "exit 6"),
       "could not switch the new network service \"USB LAN\" (exit 4), nor write its own settings "
       "back (exit 6); the snapshot keeps it for a restore"},
      {"two not rolled back", rollBackFailedLine(two, "exit 4", "exit 6"),
       "could not switch the new network services \"USB LAN\", \"Dock\\x1B\" (exit 4), nor write "
       "their own settings back (exit 6); the snapshot keeps them for a restore"},
      {"gave back, all live", gaveBackLine("127.0.0.1:7897 is held by uid 502", {}),
       "gave the user's own proxy settings back: 127.0.0.1:7897 is held by uid 502"},
      {"gave back, some not live", gaveBackLine("nobody listens", notes),
       "gave the user's own proxy settings back: nobody listens; \"Work VPN\" no longer exists; "
       "its record was dropped; \"Bridge\" is disabled; its own settings were written back all "
       "the same; \"Dock\" is disabled, and its own settings could not be written back (exit 5); "
       "its record was dropped"},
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

}  // namespace
}  // namespace corvane
