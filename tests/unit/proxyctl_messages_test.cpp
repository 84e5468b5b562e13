// What the client says when a request fails or cannot be made: each message
// names what was found, where to read more, and the command that gets
// further, on a line of its own so that a copy of the line is the command.
// On a Mac it points to the Mac's log, launchd and the installed helper; in
// a sandbox of scripts/sandbox-client, which says so in CORVANE_SANDBOX, to
// what the sandbox has.
#include <gtest/gtest.h>

#include <string>

#include "admin_hint.h"
#include "complain.h"
#include "request.h"
#include "verbose.h"

namespace corvane::proxyctl {
namespace {

const Surroundings kMac{};
const Surroundings kSandbox{.sandbox = "/tmp/tmp.Kx3"};

TEST(ClientMessages, SayWhatWasFoundWhereToReadMoreAndWhatToRun) {
  struct Case {
    const char* what;
    std::string message;  // as the client builds it
    std::string printed;  // on standard error
  };
  Answer notRunningAnswer;
  notRunningAnswer.why = notRunning("/var/run/corvane-proxy-501.sock");
  Answer notRunningInSandbox = notRunningAnswer;
  notRunningAnswer.hint = notRunningHint(kMac);
  notRunningInSandbox.hint = notRunningHint(kSandbox);
  const Case cases[] = {
      {"not running, on a Mac: the log first, and bootstrap only if launchd has it not",
       unreachedMessage(notRunningAnswer),
       "corvane-proxyctl: the helper is not running (no socket at "
       "/var/run/corvane-proxy-501.sock)\n"
       "corvane-proxyctl: why it stopped, or did not start, is at the end of its log, "
       "/private/var/log/corvane-proxyhelper/corvane-proxyhelper.log\n"
       "corvane-proxyctl: whether launchd has it loaded, and its last exit, an administrator "
       "sees with:\n"
       "    sudo launchctl print system/com.corvane.proxyhelper\n"
       "corvane-proxyctl: only if that finds no such service, an administrator loads it with:\n"
       "    sudo launchctl bootstrap system /Library/LaunchDaemons/com.corvane.proxyhelper.plist\n"
       "corvane-proxyctl: if it is not installed for this user, the release archive's INSTALL "
       "says how\n"},
      {"not running, in a sandbox: no launchd to ask",
       unreachedMessage(notRunningInSandbox, "; sleep not started"),
       "corvane-proxyctl: the helper is not running (no socket at "
       "/var/run/corvane-proxy-501.sock); sleep not started\n"
       "corvane-proxyctl: in this sandbox (/tmp/tmp.Kx3) scripts/sandbox-run starts the "
       "helper; why it stopped, or did not start, is on its standard error, where the caller of "
       "scripts/sandbox-run put it\n"},
      {"a failed request, on a Mac: log show on its own line, no quotes around it",
       "the local proxy could not be switched on" +
           adminHint(501, "2027-01-03T10:00:00Z enable failed: Wi-Fi", kMac),
       "corvane-proxyctl: the local proxy could not be switched on; the helper says: "
       "2027-01-03T10:00:00Z enable failed: Wi-Fi\n"
       "corvane-proxyctl: more in the helper's log, "
       "/private/var/log/corvane-proxyhelper/corvane-proxyhelper.log, and in the unified log, "
       "as an administrator:\n"
       "    log show --predicate 'process == \"corvane-proxyhelper\"' --last 1h\n"
       "corvane-proxyctl: the administrator's check says what a restore would do:\n"
       "    sudo /Library/PrivilegedHelperTools/corvane-proxyhelper --check --owner 501\n"},
      {"a failed request, in a sandbox: its standard error and the check beside it",
       "your own proxy settings could not be given back" + adminHint(502, "", kSandbox),
       "corvane-proxyctl: your own proxy settings could not be given back\n"
       "corvane-proxyctl: more on the helper's standard error, where the caller of "
       "scripts/sandbox-run put it; as root beside it, the administrator's check (HELPER and "
       "STANDIN: the programs the daemon's sandbox runs):\n"
       "    scripts/sandbox-run /tmp/tmp.Kx3 HELPER STANDIN --check --owner 502\n"},
      {"a sandbox directory the shell must read back quoted, and escaped for the terminal",
       notRunningHint({.sandbox = "/tmp/it's \x1b[2J"}),
       "corvane-proxyctl: in this sandbox ('/tmp/it'\\''s \\x1B[2J') scripts/sandbox-run "
       "starts the helper; why it stopped, or did not start, is on its standard error, where "
       "the caller of scripts/sandbox-run put it\n"},
      {"root's status --verbose, for a named user", notAskedAsRoot(501, 600).hint,
       "corvane-proxyctl: ON or OFF, asked as the served user:\n"
       "    sudo -u '#501' corvane-proxyctl status\n"},
      {"root's status --verbose, for the installed helper's user", notAskedAsRoot(0, 503).hint,
       "corvane-proxyctl: ON or OFF, asked as the served user (503, in "
       "/Library/LaunchDaemons/com.corvane.proxyhelper.plist):\n"
       "    sudo -u '#503' corvane-proxyctl status\n"},
      {"root's status --verbose, with nothing installed", notAskedAsRoot(0, std::nullopt).hint,
       "corvane-proxyctl: ON or OFF, asked as the served user (UID: that user's id, from 'id -u "
       "NAME'):\n"
       "    sudo -u '#UID' corvane-proxyctl status\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(complaint(c.message), c.printed);
  }
  EXPECT_EQ(notAskedAsRoot(501, 600).why, "not asked (it never answers root)");
}

TEST(ClientMessages, TheSandboxIsToldByTheEnvironment) {
  ::unsetenv(kSandboxVariable);
  EXPECT_EQ(surroundings().sandbox, "");
  ::setenv(kSandboxVariable, "/tmp/tmp.Kx3", 1);
  EXPECT_EQ(surroundings().sandbox, "/tmp/tmp.Kx3");
  ::unsetenv(kSandboxVariable);
}

// Whom the installed helper serves, as the install writes its property list.
TEST(InstalledOwner, IsTheWordAfterOwnerInTheProgramArguments) {
  const std::string head =
      "<plist version=\"1.0\">\n<dict>\n\t<key>ProgramArguments</key>\n\t<array>\n"
      "\t\t<string>/Library/PrivilegedHelperTools/corvane-proxyhelper</string>\n";
  const std::string tail = "\t</array>\n</dict>\n</plist>\n";
  struct Case {
    const char* what;
    std::string plist;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"as installed", head + "\t\t<string>--owner</string>\n\t\t<string>501</string>\n" + tail,
       501},
      {"the template, not filled in",
       head + "\t\t<string>--owner</string>\n\t\t<string>CORVANE_OWNER_UID</string>\n" + tail,
       std::nullopt},
      {"no --owner", head + tail, std::nullopt},
      {"a sign", head + "<string>--owner</string><string>-501</string>" + tail, std::nullopt},
      {"an element between", head + "<string>--owner</string><key>x</key><string>501</string>",
       std::nullopt},
      {"beyond a user id", head + "<string>--owner</string><string>4294967296</string>",
       std::nullopt},
      {"cut short", head + "<string>--owner</string><string>501", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ownerInPlist(c.plist), c.owner);
  }
}

}  // namespace
}  // namespace corvane::proxyctl
