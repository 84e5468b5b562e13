// No way back from ON is ever closed: a held service deleted since, a service
// beyond the 32 that a snapshot holds, or a query that prints no report at
// all leaves neither the machine switched nor the user's settings lost.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "e2e/ctl.h"
#include "e2e/files.h"
#include "e2e/machine.h"
#include "e2e/net_listener.h"
#include "e2e/own_settings.h"
#include "e2e/sandbox.h"
#include "e2e/wait.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

bool switched(const json& service) {
  for (const char* kind : {"web", "secure", "socks"}) {
    if (service[kind] != proxySetting(true, "127.0.0.1", 7897)) return false;
  }
  return true;
}

void editServices(const Sandbox& sandbox, const std::function<void(json&)>& edit) {
  json state = sandbox.state();
  edit(state["services"]);
  sandbox.writeState(state);
}

// The watch acts for the user with nobody to ask: a held service deleted
// since must not keep every other one pointed at a stranger's listener; one
// disabled since still exists, and gets its own settings back too.
struct GoneSince {
  const char* name;
  std::function<void(json&)> edit;  // of the phone, the last service
  const char* said;
};

class NeverStuckPast : public ::testing::TestWithParam<GoneSince> {};

TEST_P(NeverStuckPast, TheWatchGivesBackEveryServiceThatExists) {
  Sandbox sandbox;
  sandbox.writeState({{"services", kUsersOwn}});
  ASSERT_TRUE(sandbox.startServing(
      kOwner, {"--watch-interval", "1", "--watch-grace", "86400", "--services-interval", "1"}));
  ASSERT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  editServices(sandbox, [](json& services) { services.push_back(phone()); });
  // Its line comes after the take-in's last run: an edit of the state during
  // a run would be lost when the run writes the state back.
  const std::string note = sandbox.dataDir() + "/last-watch-event";
  ASSERT_TRUE(within(20s, [&] {
    return inspect(note).content.find(
               "switched the new network service to the local proxy at 127.0.0.1:7897: "
               "\"iPhone USB\"") != std::string::npos;
  })) << "the watch did not take the phone in";
  ASSERT_TRUE(switched(sandbox.state()["services"].back()));
  editServices(sandbox, GetParam().edit);
  json expected = kUsersOwn;
  expected.push_back(phone());
  GetParam().edit(expected);

  const NetListener stranger(sandbox, kStranger, "127.0.0.1");
  EXPECT_TRUE(within(20s, [&] { return !exists(sandbox.snapshotPath()); }));
  EXPECT_EQ(sandbox.state()["services"], expected);
  const std::string said = GetParam().said;
  EXPECT_TRUE(within(10s, [&] { return inspect(note).content.find(said) != std::string::npos; }))
      << inspect(note).content;
  const HelperExit exit = sandbox.stop();
  EXPECT_NE(exit.err.find("gave the user's own proxy settings back: 127.0.0.1:7897 is held by "
                          "another user, user ID 502"),
            std::string::npos)
      << exit.err;
  EXPECT_NE(exit.err.find(said), std::string::npos) << exit.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NeverStuckPast,
    ::testing::Values(
        GoneSince{"ADeletedService", [](json& services) { services.erase(services.size() - 1); },
                  "no longer exists; its record was dropped: \"iPhone USB\""},
        GoneSince{"ADisabledService", [](json& services) { services.back()["disabled"] = true; },
                  "is disabled; its own settings were written back all the same: \"iPhone USB\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit of 32 is on the records a snapshot saves. A 33rd service that
// comes while the proxy is on is left alone, and every way back still works:
// here the administrator's, with the daemon stopped.
TEST(NeverStuck, AThirtyThirdServiceClosesNoWayBack) {
  Sandbox sandbox;
  json services = kUsersOwn;
  for (int i = 0; services.size() < 32; ++i)
    services.push_back(testing::serviceState("Bridge " + std::to_string(i)));
  sandbox.writeState({{"services", services}});
  ASSERT_TRUE(sandbox.startServing(kOwner));
  ASSERT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  editServices(sandbox, [](json& services) { services.push_back(phone()); });

  EXPECT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  EXPECT_EQ(sandbox.state()["services"].back(), phone()) << "the 33rd is never touched";
  EXPECT_EQ(json::parse(testing::readFile(sandbox.snapshotPath())).size(), 32u);
  sandbox.stop();

  const HelperExit check = sandbox.runOnce({"--check", "--owner", std::to_string(kOwner)});
  EXPECT_NE(check.out.find("restore: would succeed"), std::string::npos) << check.out;
  const HelperExit restore = sandbox.runOnce({"--restore", "--owner", std::to_string(kOwner)});
  EXPECT_EQ(restore.status, 0) << restore.err;
  services.push_back(phone());
  EXPECT_EQ(effective(sandbox.state()), effective({{"services", services}}));
  EXPECT_FALSE(exists(sandbox.snapshotPath()));
}

// A query that prints nothing at exit status 0 is no report: saved, it would
// read as "no proxy", and the next restore would wipe the user's own.
TEST(NeverStuck, AnEmptyReportIsNeverSavedAsTheUsersSettings) {
  Sandbox sandbox;
  sandbox.writeState(
      {{"services", kUsersOwn},
       {"faults",
        {{{"match", {"-getwebproxy", "Wi-Fi"}}, {"action", "raw"}, {"text", ""}, {"status", 0}}}}});
  ASSERT_TRUE(sandbox.startServing(kOwner));
  EXPECT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "ERR_operation_failed\n");
  EXPECT_FALSE(exists(sandbox.snapshotPath()));
  json state = sandbox.state();
  EXPECT_EQ(state["services"], kUsersOwn);

  state.erase("faults");
  sandbox.writeState(state);
  ASSERT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  ASSERT_EQ(ctl(sandbox, kOwner, {"restore"}).out, "OK\n");
  EXPECT_EQ(sandbox.state()["services"], kUsersOwn);
}

// A tool run that never ends must not stop the daemon: the give-back's run
// that hangs is killed at its limit, the daemon answers again, keeps the
// snapshot, and gives back at a later look once the tool works.
TEST(NeverStuck, AToolRunThatHangsInAGiveBackIsKilledAndTriedAgain) {
  Sandbox sandbox;
  sandbox.writeState({{"services", kUsersOwn}});
  ASSERT_TRUE(sandbox.startServing(
      kOwner, {"--watch-interval", "1", "--watch-grace", "86400", "--tool-timeout", "2"}));
  ASSERT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  json state = sandbox.state();
  state["faults"] = {{{"match", {"-setwebproxystate"}}, {"action", "hang"}}};
  sandbox.writeState(state);
  const std::size_t before = sandbox.calls().size();

  const NetListener stranger(sandbox, kStranger, "127.0.0.1");
  const std::string failure = sandbox.dataDir() + "/last-failure";
  ASSERT_TRUE(within(30s, [&] {
    return inspect(failure).content.find("-setwebproxystate did not end within 2 s") !=
           std::string::npos;
  })) << inspect(failure).content;
  std::size_t hung = 0;
  const auto calls = sandbox.calls();
  for (std::size_t i = before; i < calls.size(); ++i) hung += calls[i][0] == "-setwebproxystate";
  EXPECT_GE(hung, 1u);
  EXPECT_EQ(ctl(sandbox, kOwner, {"status"}).out, "ON\n") << "the daemon answers again";
  EXPECT_TRUE(exists(sandbox.snapshotPath()));

  // The daemon's give-backs keep changing the state meanwhile: an edit outside
  // the stand-in's lock could be written over by a call's older copy, faults and all.
  sandbox.editState([](json& edited) { edited.erase("faults"); });
  EXPECT_TRUE(within(30s, [&] { return !exists(sandbox.snapshotPath()); }));
  EXPECT_EQ(sandbox.state()["services"], kUsersOwn);
  EXPECT_EQ(ctl(sandbox, kOwner, {"status"}).out, "OFF\n");
}

}  // namespace
}  // namespace corvane::e2e
