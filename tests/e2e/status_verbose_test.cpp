// corvane-proxyctl status --verbose: the live settings, read by the client
// itself with the tool, as the served user, next to the helper's answer.
// Which settings get which row is the unit table's business; here one run
// per outcome shows the wiring.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/ctl.h"
#include "e2e/machine.h"
#include "e2e/sandbox.h"
#include "support/standin.h"

namespace corvane::e2e {
namespace {

// The client's own tool runs: nothing but the listing and the six queries of
// each listed service, each service's once.
void expectOnlyQueries(const Sandbox& sandbox, const std::set<std::string>& services) {
  const testing::Standin client(sandbox.simDir() + "/state.json",
                                sandbox.simDir() + "/client-calls.jsonl");
  std::multiset<std::vector<std::string>> seen;
  for (const auto& call : client.calls()) seen.insert(call);
  std::multiset<std::vector<std::string>> expected = {{"-listallnetworkservices"}};
  for (const std::string& service : services) {
    for (const char* query :
         {"-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy", "-getautoproxyurl",
          "-getproxyautodiscovery", "-getproxybypassdomains"}) {
      expected.insert({query, service});
    }
  }
  EXPECT_EQ(seen, expected);
}

// While ON, a held service whose automatic configuration another program
// switched on is marked; a disabled service is shown, not marked.
TEST(StatusVerbose, OnMarksWhatIsNotSwitched) {
  Sandbox sandbox;
  sandbox.writeState(machine());
  ASSERT_TRUE(sandbox.startServing(kOwner));
  ASSERT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  nlohmann::json state = sandbox.state();
  state["services"][0]["autoProxy"] = {{"enabled", true}, {"url", "http://wpad.example/p.pac"}};
  sandbox.writeState(state);
  const std::size_t helperCalls = sandbox.calls().size();

  const Outcome outcome = ctl(sandbox, kOwner, {"status", "--verbose"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(
      outcome.out,
      "ON: the helper holds your own settings, to give them back at restore\n"
      "enable switches to 127.0.0.1:7897, bypass: localhost, 127.0.0.1, *.local\n"
      "  SERVICE                 WEB                      SECURE WEB               SOCKS\n"
      "! Wi-Fi                   127.0.0.1:7897           127.0.0.1:7897           "
      "127.0.0.1:7897\n"
      "    automatic configuration on, discovery off; bypass: localhost, 127.0.0.1, *.local\n"
      "  USB 10/100/1000 LAN     127.0.0.1:7897           127.0.0.1:7897           "
      "127.0.0.1:7897\n"
      "    automatic configuration off, discovery off; bypass: localhost, 127.0.0.1, *.local\n"
      "  Thunderbolt Bridge      off                      off                      off\n"
      "    disabled; automatic configuration off, discovery off; bypass: none\n"
      "! 1 enabled service is not switched to 127.0.0.1:7897; 'corvane-proxyctl enable' "
      "switches it\n")
      << outcome;
  EXPECT_EQ(outcome.err, "");
  expectOnlyQueries(sandbox, {kWifi, kLan, "Thunderbolt Bridge"});
  EXPECT_EQ(sandbox.calls().size(), helperCalls) << "the helper ran the tool for status";
}

// A restore that failed part-way leaves Wi-Fi the user's own, and the wired
// port half written, while the snapshot is kept: the closing line advises the restore again and the
// check, not enable, and the helper's reason follows on standard error.
TEST(StatusVerbose, AfterAFailedRestoreAdvisesTheRestoreAndTheCheck) {
  Sandbox sandbox;
  sandbox.writeState(machine());
  ASSERT_TRUE(sandbox.startServing(kOwner));
  ASSERT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  nlohmann::json state = sandbox.state();
  state["faults"] = {
      {{"match", {"-setproxybypassdomains", kLan}}, {"action", "exit"}, {"status", 14}}};
  sandbox.writeState(state);
  ASSERT_EQ(ctl(sandbox, kOwner, {"restore"}).status, 1);

  const Outcome outcome = ctl(sandbox, kOwner, {"status", "--verbose"});
  EXPECT_EQ(outcome.status, 0) << outcome;
  // Both are marked: the wired port's bypass run failed after its state runs.
  EXPECT_TRUE(outcome.out.ends_with(
      "! 2 enabled services are not switched to 127.0.0.1:7897: the last restore failed; "
      "'corvane-proxyctl\n  restore' tries it again, and the administrator's --check says why it "
      "failed\n"))
      << outcome;
  EXPECT_EQ(outcome.out.find("'corvane-proxyctl enable'"), std::string::npos) << outcome;
  EXPECT_NE(outcome.err.find("corvane-proxyctl: the last restore failed; the helper says: "),
            std::string::npos)
      << outcome;
  EXPECT_NE(outcome.err.find("written back: \"Wi-Fi\"; not written back, or only in part: "
                             "\"USB 10/100/1000 LAN\""),
            std::string::npos)
      << outcome;
  EXPECT_NE(outcome.err.find(" --check --owner 501"), std::string::npos) << outcome;
}

// Without a helper, the live settings are still shown, after the reason.
TEST(StatusVerbose, WithoutTheHelperShowsWhyAndExitsThree) {
  Sandbox sandbox;
  sandbox.writeState(machine());
  const Outcome outcome = ctl(sandbox, kOwner, {"status", "--verbose"});
  EXPECT_EQ(outcome.status, 3) << outcome;
  EXPECT_EQ(outcome.out,
            "ON or OFF unknown: the helper is not running (no socket at "
            "/var/run/corvane-proxy-501.sock)\n"
            "  SERVICE                 WEB                      SECURE WEB               SOCKS\n"
            "  Wi-Fi                   proxy.corp.example:8080  proxy.corp.example:8443  off\n"
            "    automatic configuration off, discovery off; bypass: *.corp.example, 169.254/16\n"
            "  USB 10/100/1000 LAN     off                      off                      off\n"
            "    automatic configuration off, discovery off; bypass: none\n"
            "  Thunderbolt Bridge      off                      off                      off\n"
            "    disabled; automatic configuration off, discovery off; bypass: none\n")
      << outcome;
  // Then, after the table, where to read why: in this sandbox, not on a Mac.
  EXPECT_TRUE(outcome.err.starts_with("corvane-proxyctl: in this sandbox (")) << outcome;
  expectOnlyQueries(sandbox, {kWifi, kLan, "Thunderbolt Bridge"});

  // Root reads the same settings, asks nothing, and fails only on a reading.
  const Outcome root = ctl(sandbox, 0, {"status", "--verbose", "--owner", "501"});
  EXPECT_EQ(root.status, 0) << root;
  EXPECT_TRUE(
      root.out.starts_with("ON or OFF unknown: not asked (it never answers root)\n"
                           "  SERVICE "))
      << root;
  EXPECT_EQ(root.err,
            "corvane-proxyctl: ON or OFF, asked as the served user:\n"
            "    sudo -u '#501' corvane-proxyctl status\n")
      << root;
  EXPECT_NE(root.out.find("  Wi-Fi                   proxy.corp.example:8080"), std::string::npos)
      << root;
}

}  // namespace
}  // namespace corvane::e2e
