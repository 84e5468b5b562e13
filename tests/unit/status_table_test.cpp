#include "status_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request.h"
#include "switched_port.h"
#include "text/unicode.h"

namespace corvane::proxyctl {
namespace {

using TableLines = std::vector<std::string>;

const NextStep kEnable{"corvane-proxyctl enable", "corvane-proxyctl restore"};
const std::string kColumnHeads =
    "  SERVICE                 WEB                      SECURE WEB               SOCKS";
const std::string kDefaultBypass =
    "automatic configuration off, discovery off; bypass: *.local, "
    "169.254/16";

Answer reply(std::string word) {
  return Answer{.reached = true, .reply = std::move(word), .why = {}, .hint = {}};
}
const Answer kReplyOn = reply("ON");
const Answer kReplyOff = reply("OFF");
const Answer kNotRunning{
    .reached = false,
    .reply = {},
    .why = "the helper is not running (no socket at /var/run/corvane-proxy-501.sock)",
    .hint = {}};

ProxyValues local() {
  return ProxyValues(true, "127.0.0.1", 7897);
}
ProxyValues unset() {
  return ProxyValues(false, "", 0);
}

// What `enable` makes of a service.
ServiceView switched(std::string name) {
  ServiceView service;
  service.name = std::move(name);
  service.web = service.secure = service.socks = local();
  service.bypass = {"*.local", "169.254/16"};
  return service;
}

ServiceView withAutoProxy(ServiceView service) {
  service.autoProxy = true;
  return service;
}

ServiceView disabledService() {
  ServiceView service;
  service.name = "Bluetooth PAN";
  service.disabled = true;
  return service;
}

// A service that appeared after the switch: its own settings, one kind
// pointed elsewhere.
ServiceView newService() {
  ServiceView service;
  service.name = "iPhone USB";
  service.web = ProxyValues(true, "proxy.example.com", 8080);
  service.secure = ProxyValues(false, "127.0.0.1", 7897);
  service.socks = ProxyValues(true, "::1", 1080);
  service.bypass = {"*.local", "169.254/16"};
  return service;
}

const LiveSettings kMixed{
    .services = {switched("Wi-Fi"), withAutoProxy(switched("Thunderbolt Ethernet")),
                 disabledService(), newService()},
    .unread = {}};

const TableLines kMixedRows = {
    kColumnHeads,
    "  Wi-Fi                   127.0.0.1:7897           127.0.0.1:7897           127.0.0.1:7897",
    "    " + kDefaultBypass,
    "  Thunderbolt Ethernet    127.0.0.1:7897           127.0.0.1:7897           127.0.0.1:7897",
    "    automatic configuration on, discovery off; bypass: *.local, 169.254/16",
    "  Bluetooth PAN           off                      off                      off",
    "    disabled; automatic configuration off, discovery off; bypass: none",
    "  iPhone USB              proxy.example.com:8080   off                      [::1]:1080",
    "    " + kDefaultBypass,
};

// The same rows with the services that are not switched marked.
TableLines marked(TableLines rows, std::initializer_list<std::size_t> at) {
  for (const std::size_t i : at) rows[i][0] = '!';
  return rows;
}

TableLines joined(std::initializer_list<TableLines> parts) {
  TableLines all;
  for (const TableLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct TableCase {
  const char* label;
  Answer answer;
  LiveSettings live;
  TableLines lines;
  int exitStatus;
};

TEST(StatusTable, RowsPerServiceAndHelperAnswer) {
  ServiceView discovery = switched("Wi-Fi");
  discovery.autoDiscovery = true;
  ServiceView unread = switched("USB 10/100/1G/2.5G LAN");
  unread.unread = "/usr/sbin/networksetup -getsecurewebproxy failed";
  ServiceView noServer = switched("Wi-Fi");
  noServer.web = ProxyValues(true, "", 0);

  const TableCase cases[] = {
      {"ON: the new service and the one with automatic configuration are marked", kReplyOn, kMixed,
       joined({{"ON: the helper holds your own settings, to give them back at restore"},
               marked(kMixedRows, {3, 7}),
               {"! 2 enabled services are not switched to 127.0.0.1:7897; 'corvane-proxyctl "
                "enable' switches them"}}),
       0},
      {"OFF: nothing is marked", kReplyOff, kMixed,
       joined({{"OFF: the helper holds no settings of yours"}, kMixedRows}), 0},
      {"helper unreachable: why, then the live settings, nothing marked", kNotRunning, kMixed,
       joined({{"ON or OFF unknown: the helper is not running (no socket at "
                "/var/run/corvane-proxy-501.sock)"},
               kMixedRows}),
       3},
      {"helper refused", reply("ERR_operation_failed"), kMixed,
       joined({{"ON or OFF unknown: the helper replied ERR_operation_failed"}, kMixedRows}), 1},
      {"unexpected reply, escaped",
       reply("MAYBE\x1b[2J"),
       LiveSettings{.services = {switched("Wi-Fi")}, .unread = {}},
       {"ON or OFF unknown: unexpected reply from the helper: 'MAYBE\\x1B[2J'", kColumnHeads,
        kMixedRows[1], kMixedRows[2]},
       3},
      {"ON, every service switched",
       kReplyOn,
       LiveSettings{.services = {switched("Wi-Fi"), disabledService()}, .unread = {}},
       {"ON: the helper holds your own settings, to give them back at restore", kColumnHeads,
        kMixedRows[1], kMixedRows[2], kMixedRows[5], kMixedRows[6],
        "every enabled service is switched to 127.0.0.1:7897"},
       0},
      {"ON, discovery on: marked, counted once",
       kReplyOn,
       LiveSettings{.services = {discovery}, .unread = {}},
       {"ON: the helper holds your own settings, to give them back at restore", kColumnHeads,
        "! Wi-Fi                   127.0.0.1:7897           127.0.0.1:7897           "
        "127.0.0.1:7897",
        "    automatic configuration off, discovery on; bypass: *.local, 169.254/16",
        "! 1 enabled service is not switched to 127.0.0.1:7897; 'corvane-proxyctl enable' "
        "switches it"},
       0},
      {"ON, web on without a server: marked",
       kReplyOn,
       LiveSettings{.services = {noServer}, .unread = {}},
       {"ON: the helper holds your own settings, to give them back at restore", kColumnHeads,
        "! Wi-Fi                   on, no server            127.0.0.1:7897           "
        "127.0.0.1:7897",
        "    " + kDefaultBypass,
        "! 1 enabled service is not switched to 127.0.0.1:7897; 'corvane-proxyctl enable' "
        "switches it"},
       0},
      {"ON, a service that could not be read: not marked, no claim about all, status 1",
       kReplyOn,
       LiveSettings{.services = {switched("Wi-Fi"), unread}, .unread = {}},
       {"ON: the helper holds your own settings, to give them back at restore", kColumnHeads,
        kMixedRows[1], kMixedRows[2],
        "  USB 10/100/1G/2.5G LAN  ?                        ?                        ?",
        "    settings could not be read: /usr/sbin/networksetup -getsecurewebproxy failed"},
       1},
      {"OFF, the listing failed",
       kReplyOff,
       LiveSettings{.services = {},
                    .unread = "posix_spawn /usr/sbin/networksetup: No such file or directory"},
       {"OFF: the helper holds no settings of yours",
        "network services could not be listed: posix_spawn /usr/sbin/networksetup: No such file "
        "or directory"},
       1},
      {"unreachable and the listing failed: 3 wins",
       kNotRunning,
       LiveSettings{.services = {}, .unread = "no"},
       {"ON or OFF unknown: the helper is not running (no socket at "
        "/var/run/corvane-proxy-501.sock)",
        "network services could not be listed: no"},
       3},
      {"nothing listed",
       kReplyOn,
       LiveSettings{},
       {"ON: the helper holds your own settings, to give them back at restore",
        "no network services are listed"},
       0},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(statusTable(c.answer, c.live, kEnable), c.lines);
    EXPECT_EQ(verboseExitStatus(c.answer, c.live), c.exitStatus);
  }
}

TEST(StatusTable, ClosingLineNamesTheGivenCommand) {
  const TableLines lines =
      statusTable(kReplyOn, LiveSettings{.services = {newService()}, .unread = {}},
                  {"corvane-proxyctl enable --owner 4294967295", "corvane-proxyctl restore"});
  EXPECT_EQ(TableLines(lines.end() - 2, lines.end()),
            (TableLines{"! 1 enabled service is not switched to 127.0.0.1:7897; 'corvane-proxyctl "
                        "enable --owner 4294967295'",
                        "  switches it"}));
}

// After a restore that failed part-way, the services it wrote back are not
// switched, and what the user asked for is the restore: the closing line
// names it and the check, never enable.
TEST(StatusTable, AfterAFailedRestoreTheClosingLineNamesRestoreAndTheCheck) {
  NextStep next = kEnable;
  next.afterFailedRestore = true;
  const TableLines lines = statusTable(
      kReplyOn, LiveSettings{.services = {newService(), switched("Wi-Fi")}, .unread = {}}, next);
  // The line wraps: its second line is indented by two.
  ASSERT_TRUE(lines.back().starts_with("  ")) << lines.back();
  const std::string closing = lines[lines.size() - 2] + " " + lines.back().substr(2);
  EXPECT_EQ(closing,
            "! 1 enabled service is not switched to 127.0.0.1:7897: the last restore failed; "
            "'corvane-proxyctl restore' tries it again, and the administrator's --check says "
            "why it failed")
      << closing;
  EXPECT_EQ(closing.find("proxyctl enable"), std::string::npos);

  EXPECT_TRUE(tellsOfAFailedRestore(
      "2027-01-03T18:12:31Z corvane-proxyhelper: restore failed: a held service no longer "
      "exists: \"VPN\"; nothing was written back, and the snapshot is kept"));
  EXPECT_FALSE(tellsOfAFailedRestore(
      "2027-01-03T18:12:31Z corvane-proxyhelper: enable failed: x; nothing was switched"));
  EXPECT_FALSE(tellsOfAFailedRestore("none"));
  // The watch's give-back that failed is a restore too: an enable would point
  // the services it wrote back at the endpoint it was taken from.
  EXPECT_TRUE(tellsOfAFailedRestore(
      "2027-01-03T18:12:31Z corvane-proxyhelper: could not give the user's own proxy settings "
      "back (127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID "
      "501): exit 5; the snapshot is kept, and the watch tries again; see --check"));
  // An enable that went through after it is the last request.
  EXPECT_FALSE(tellsOfAFailedRestore(
      "2027-01-03T18:12:32Z corvane-proxyhelper: enable: switched 1 service to 127.0.0.1:7897"));
}

// What the tool prints reaches the terminal escaped; cells too wide are cut
// with an ellipsis, between characters; the details wrap; nothing is wider
// than the table, and nothing of the details is lost.
TEST(StatusTable, EscapesCutsAndWraps) {
  // Eight wide characters, two columns each: four times a Chinese word for
  // "proxy".
  std::string wideEight;
  for (int i = 0; i < 4; ++i) wideEight += "\xE4\xBB\xA3\xE7\x90\x86";
  ServiceView odd;
  odd.name = "Evil\x1b]0;owned\x07 VPN with a very long name";
  odd.web = ProxyValues(true, "proxy.department.example.com", 3128);
  // Eleven wide characters: 22 columns, and the port, which is never cut.
  // Eight fit before the ellipsis, and one column is left blank.
  odd.secure = ProxyValues(true, wideEight + wideEight.substr(0, 9), 8080);
  odd.socks = unset();
  for (int i = 0; i < 12; ++i) odd.bypass.push_back("host" + std::to_string(i) + ".example.org");
  odd.bypass.push_back("evil\xe2\x80\xae.local");  // a right-to-left override
  odd.bypass.push_back(std::string(120, 'x'));

  const TableLines lines =
      statusTable(kReplyOff, LiveSettings{.services = {odd}, .unread = {}}, kEnable);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            "  Evil\\x1B]0;owned\\x07 \xE2\x80\xA6  proxy.department.\xE2\x80\xA6:3128  " +
                wideEight + "\xE2\x80\xA6:8080   off");
  std::string details;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_LE(text::columns(lines[i]), kTableWidth);
    EXPECT_TRUE(lines[i].starts_with(i == 3 ? "    a" : "      "));
    details += lines[i].substr(lines[i].find_first_not_of(' '));
    details += '\n';
  }
  EXPECT_LE(text::columns(lines[2]), kTableWidth);
  EXPECT_NE(details.find("evil\\u{202E}.local"), std::string::npos) << details;
  EXPECT_EQ(details.find('\x1b'), std::string::npos);
  // Every domain is there, in order; the one wider than a line is broken.
  std::size_t at = 0;
  for (int i = 0; i < 12; ++i) {
    at = details.find("host" + std::to_string(i) + ".example.org", at);
    ASSERT_NE(at, std::string::npos) << i << "\n" << details;
  }
  EXPECT_NE(details.find(std::string(94, 'x') + "\n" + std::string(26, 'x') + "\n"),
            std::string::npos)
      << details;
}

}  // namespace
}  // namespace corvane::proxyctl

namespace corvane::proxyctl {
namespace {

ServiceView at(std::string name, int port) {
  ServiceView service = switched(std::move(name));
  service.web = service.secure = service.socks = ProxyValues(true, "127.0.0.1", port);
  return service;
}

// While on at another port, the services are judged at the port in effect:
// one still at the default is the one that is not switched, and the line
// under the helper's says what an enable switches to.
TEST(StatusTable, JudgesAtThePortInEffectAndShowsTheList) {
  const protocol::Target target{7890, 7897, true, {"localhost", "10.0.0.0/8"}};
  const LiveSettings live{.services = {at("Wi-Fi", 7890), at("Ethernet", 7897)}, .unread = {}};
  const TableLines lines = statusTable(kReplyOn, live, kEnable, target);
  ASSERT_GE(lines.size(), 3u);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(TableLines(lines.begin() + 1, lines.begin() + 4),
            (TableLines{"enable switches to 127.0.0.1:7890 (default 7897), bypass: localhost, "
                        "10.0.0.0/8, then each service's",
                        "    own", kColumnHeads}));
  EXPECT_TRUE(lines[4].starts_with("  Wi-Fi")) << lines[4];
  EXPECT_TRUE(lines[6].starts_with("! Ethernet")) << lines[6];
  EXPECT_EQ(lines.back(),
            "! 1 enabled service is not switched to 127.0.0.1:7890; 'corvane-proxyctl enable' "
            "switches it");
  // Without the helper's answer (root asks nothing), at the port given.
  EXPECT_EQ(statusTable(kReplyOn, live, kEnable, std::nullopt, 7897).back(),
            "! 1 enabled service is not switched to 127.0.0.1:7897; 'corvane-proxyctl enable' "
            "switches it");
}

struct PortCase {
  const char* what;
  std::vector<ServiceView> services;
  std::optional<std::uint16_t> port;
};

TEST(SwitchedPort, ThePortMostSwitchedKindsPointAt) {
  ServiceView elsewhere = at("Wi-Fi", 8080);
  elsewhere.web = elsewhere.secure = elsewhere.socks = ProxyValues(true, "proxy.example", 8080);
  ServiceView off = at("Wi-Fi", 7890);
  off.web = off.secure = off.socks = ProxyValues(false, "127.0.0.1", 7890);
  ServiceView disabled = at("Bluetooth PAN", 7891);
  disabled.disabled = true;
  ServiceView halfway = at("Ethernet", 7891);
  halfway.socks = ProxyValues(true, "127.0.0.1", 7890);
  const PortCase cases[] = {
      {"nothing", {}, std::nullopt},
      {"one service", {at("Wi-Fi", 7890)}, 7890},
      {"another server", {elsewhere}, std::nullopt},
      {"switched off", {off}, std::nullopt},
      {"a disabled one does not count", {at("Wi-Fi", 7890), disabled, disabled}, 7890},
      {"the most kinds win", {at("Wi-Fi", 7890), halfway}, 7890},
      {"a tie: the first seen", {at("Wi-Fi", 7891), at("Ethernet", 7890)}, 7891},
  };
  for (const auto& c : cases)
    EXPECT_EQ(switchedPort(LiveSettings{.services = c.services, .unread = {}}), c.port) << c.what;
}

}  // namespace
}  // namespace corvane::proxyctl
