// The administrator's way out of a snapshot that the daemon refuses for good:
// the check says why, the one-shot restore gives the settings back with the
// daemon stopped, and giving up on a vanished service frees the others.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/client.h"
#include "e2e/ctl.h"
#include "e2e/files.h"
#include "e2e/own_settings.h"
#include "e2e/sandbox.h"

namespace corvane::e2e {

void PrintTo(const HelperExit& exit, std::ostream* out) {
  *out << "exit status " << exit.status << ", stdout " << ::testing::PrintToString(exit.out)
       << ", stderr " << ::testing::PrintToString(exit.err);
}

namespace {

using nlohmann::json;

const std::string kVpn = "Work VPN";
const std::vector<std::string> kOwnerArgs = {"--owner", "501"};

std::vector<std::string> with(std::vector<std::string> mode) {
  mode.insert(mode.end(), kOwnerArgs.begin(), kOwnerArgs.end());
  return mode;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The user's own services and a VPN service with a proxy of its own.
json ownServices() {
  json services = kUsersOwn;
  services.push_back({{"name", kVpn},
                      {"disabled", false},
                      {"web", proxySetting(true, "vpn-proxy.example", 3128)},
                      {"secure", proxySetting(false, "vpn-proxy.example", 3128)},
                      {"socks", proxySetting(false, "vpn-socks.example", 1080)},
                      {"bypass", {"*.vpn.example"}}});
  return services;
}

class Admin : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeState({{"services", ownServices()}});
    ASSERT_TRUE(sandbox_.startServing(kOwner));
  }

  std::string ask(const std::string& word) {
    return request(sandbox_.socketPath(kOwner), kOwner, word).reply;
  }

  // The VPN app is uninstalled while the local proxy is on.
  void removeVpn() {
    json state = sandbox_.state();
    json& services = state["services"];
    for (auto it = services.begin(); it != services.end(); ++it) {
      if ((*it)["name"] == kVpn) {
        services.erase(it);
        break;
      }
    }
    sandbox_.writeState(state);
  }

  // Argument lists of the calls made since `from` that name `service`.
  std::vector<std::vector<std::string>> callsNaming(std::size_t from, const std::string& service) {
    std::vector<std::vector<std::string>> found;
    const auto calls = sandbox_.calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i].size() > 1 && calls[i][1] == service) found.push_back(calls[i]);
    }
    return found;
  }

  Sandbox sandbox_;
};

TEST_F(Admin, AVanishedServiceTrapsTheDaemonAndTheAdministratorGetsTheOthersBack) {
  ASSERT_EQ(ask("enable"), "OK\n");
  removeVpn();

  // The trap: the daemon refuses the snapshot for good, and says nothing why.
  EXPECT_EQ(ask("restore"), "ERR_operation_failed\n");
  EXPECT_EQ(ask("enable"), "ERR_operation_failed\n");
  const Outcome restore = ctl(sandbox_, kOwner, {"restore"});
  EXPECT_EQ(restore.status, 1) << restore;
  // In the sandbox, the sandbox's own check, on a line of its own.
  EXPECT_TRUE(restore.err.ends_with(" HELPER STANDIN --check --owner 501\n")) << restore;
  EXPECT_TRUE(contains(restore.err, "\n    scripts/sandbox-run /")) << restore;

  // The check names the vanished service, beside a daemon that answers.
  const HelperExit check = sandbox_.runOnce(with({"--check"}));
  EXPECT_EQ(check.status, 1) << ::testing::PrintToString(check);
  EXPECT_TRUE(contains(check.out, "\"Work VPN\": gone")) << ::testing::PrintToString(check);
  EXPECT_TRUE(contains(check.out, "\"Wi-Fi\": live, within the limits"))
      << ::testing::PrintToString(check);
  EXPECT_TRUE(contains(check.out, "a daemon answers")) << ::testing::PrintToString(check);
  // The way out, with the launchctl lines that stop the daemon and start it again.
  EXPECT_TRUE(
      contains(check.out, "  sudo launchctl bootout system/com.corvane.proxyhelper\n  sudo "))
      << ::testing::PrintToString(check);
  EXPECT_TRUE(contains(check.out, "--restore --drop-gone --owner 501\n  sudo launchctl bootstrap "))
      << ::testing::PrintToString(check);

  sandbox_.stop();
  const std::size_t before = sandbox_.calls().size();

  // The plain one-shot restore keeps the daemon's rule: all or nothing.
  const HelperExit plain = sandbox_.runOnce(with({"--restore"}));
  EXPECT_EQ(plain.status, 1) << ::testing::PrintToString(plain);
  EXPECT_TRUE(contains(plain.err, "\"Work VPN\": gone")) << ::testing::PrintToString(plain);
  EXPECT_TRUE(exists(sandbox_.snapshotPath()));
  const auto calls = sandbox_.calls();
  for (std::size_t i = before; i < calls.size(); ++i) EXPECT_FALSE(calls[i][0].starts_with("-set"));

  // Giving up on it writes back exactly the live services and frees the file.
  const HelperExit dropped = sandbox_.runOnce(with({"--restore", "--drop-gone"}));
  EXPECT_EQ(dropped.status, 0) << ::testing::PrintToString(dropped);
  EXPECT_TRUE(contains(dropped.err, "dropped \"Work VPN\": gone"))
      << ::testing::PrintToString(dropped);
  EXPECT_FALSE(contains(dropped.err, "limits")) << "only why it is dropped";
  EXPECT_FALSE(exists(sandbox_.snapshotPath()));
  EXPECT_EQ(sandbox_.state()["services"], kUsersOwn);
  EXPECT_TRUE(callsNaming(before, kVpn).empty());

  // And the daemon works again.
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  EXPECT_EQ(ask("status"), "OFF\n");
  EXPECT_EQ(ask("enable"), "OK\n");
  EXPECT_EQ(ask("restore"), "OK\n");
  EXPECT_EQ(sandbox_.state()["services"], kUsersOwn);
}

struct AdminRefusalRow {
  const char* name;
  std::vector<std::string> mode;
  std::optional<uid_t> asUid;  // nothing: root
  const char* reason;
  friend void PrintTo(const AdminRefusalRow& row, std::ostream* out) { *out << row.name; }
};

class AdminRefusal : public Admin, public ::testing::WithParamInterface<AdminRefusalRow> {};

TEST_P(AdminRefusal, ChangesNothingAndSaysWhy) {
  ASSERT_EQ(ask("enable"), "OK\n");
  const PathState snapshot = inspect(sandbox_.snapshotPath());
  const std::size_t calls = sandbox_.calls().size();
  const HelperExit exit = sandbox_.runOnce(with(GetParam().mode), GetParam().asUid);
  EXPECT_EQ(exit.status, 3) << ::testing::PrintToString(exit);
  EXPECT_TRUE(contains(exit.err, GetParam().reason)) << ::testing::PrintToString(exit);
  EXPECT_EQ(inspect(sandbox_.snapshotPath()), snapshot);
  EXPECT_EQ(sandbox_.calls().size(), calls);
  EXPECT_EQ(ask("status"), "ON\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdminRefusal,
    ::testing::Values(
        AdminRefusalRow{"RestoreWhileADaemonAnswers",
                        {"--restore"},
                        std::nullopt,
                        "a daemon answers on /var/run/corvane-proxy-501.sock; ask it with "
                        "'corvane-proxyctl restore' as user 501, or stop it with 'sudo launchctl "
                        "bootout system/com.corvane.proxyhelper'"},
        AdminRefusalRow{"DropGoneWhileADaemonAnswers",
                        {"--restore", "--drop-gone"},
                        std::nullopt,
                        "a daemon answers"},
        AdminRefusalRow{"CheckAsTheUser", {"--check"}, kOwner, "must be run as root"},
        AdminRefusalRow{"RestoreAsTheUser", {"--restore"}, kOwner, "must be run as root"},
        AdminRefusalRow{
            "DropGoneAsTheUser", {"--restore", "--drop-gone"}, kOwner, "must be run as root"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Admin, CheckExitsZeroOnlyWhenARestoreWouldSucceed) {
  const HelperExit nothing = sandbox_.runOnce(with({"--check"}));
  EXPECT_EQ(nothing.status, 0) << ::testing::PrintToString(nothing);
  EXPECT_TRUE(contains(nothing.out, "none held")) << ::testing::PrintToString(nothing);

  ASSERT_EQ(ask("enable"), "OK\n");
  const HelperExit held = sandbox_.runOnce(with({"--check"}));
  EXPECT_EQ(held.status, 0) << ::testing::PrintToString(held);
  EXPECT_TRUE(contains(held.out, "restore: would succeed")) << ::testing::PrintToString(held);
}

// The daemon refuses a restore and answers one word; the check names why,
// in the words of the check that refused it.
struct RefusedRestoreRow {
  const char* name;
  void (*arrange)(Sandbox&);
  int status;
  const char* reason;
  friend void PrintTo(const RefusedRestoreRow& row, std::ostream* out) { *out << row.name; }
};

class RefusedRestore : public Admin, public ::testing::WithParamInterface<RefusedRestoreRow> {};

TEST_P(RefusedRestore, TheCheckNamesTheReason) {
  ASSERT_EQ(ask("enable"), "OK\n");
  GetParam().arrange(sandbox_);
  EXPECT_EQ(ask("restore"), "ERR_operation_failed\n");
  const HelperExit check = sandbox_.runOnce(with({"--check"}));
  EXPECT_EQ(check.status, GetParam().status) << ::testing::PrintToString(check);
  EXPECT_TRUE(contains(check.out, std::string("snapshot: ") + GetParam().reason))
      << ::testing::PrintToString(check);
  EXPECT_TRUE(exists(sandbox_.snapshotPath()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRestore,
    ::testing::Values(
        RefusedRestoreRow{"ARunsExitStatus",
                          [](Sandbox& sandbox) {
                            json state = sandbox.state();
                            state["faults"] = {{{"match", {"-listallnetworkservices"}},
                                                {"action", "exit"},
                                                {"status", 14}}};
                            sandbox.writeState(state);
                          },
                          1,
                          "cannot list the network services: /usr/sbin/networksetup "
                          "-listallnetworkservices exited with status 14"},
        // However many services are enabled, a restore finds its own; with
        // none enabled it is refused, and the check names each record's
        // service disabled.
        RefusedRestoreRow{"NoServiceEnabled",
                          [](Sandbox& sandbox) {
                            json state = sandbox.state();
                            for (auto& service : state["services"]) service["disabled"] = true;
                            sandbox.writeState(state);
                          },
                          1,
                          "held, 3 record(s); status answers ON until a restore succeeds\n"
                          "  \"Wi-Fi\": disabled (a restore writes no setting for a disabled "
                          "service)"},
        RefusedRestoreRow{"AFileCheck",
                          [](Sandbox& sandbox) { changeMode(sandbox.snapshotPath(), 0644); }, 3,
                          "the snapshot file /Library/Application Support/Corvane/"
                          "system-proxy-snapshot.json is open to group or others (mode 0644); "
                          "the daemon refuses to read it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::e2e
