// Following the network while the local proxy is on: a service that appears,
// or is enabled, is taken in (its own settings saved after the held records,
// then switched), and a restore gives it back with every other one.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/ctl.h"
#include "e2e/own_settings.h"
#include "e2e/sandbox.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A service as a dock or a phone brings it, with proxy settings of its own.
json dock(const std::string& name, bool disabled = false) {
  json service = testing::serviceState(name, disabled);
  service["web"] = proxySetting(true, "dock-proxy.example", 3128);
  service["secure"] = proxySetting(false, "dock-proxy.example", 3129);
  service["socks"] = proxySetting(false, "dock-socks.example", 1080);
  service["bypass"] = {"*.dock.example"};
  return service;
}

bool switchedToTheLocalProxy(const json& service) {
  for (const char* kind : {"web", "secure", "socks"}) {
    if (service[kind] != proxySetting(true, "127.0.0.1", 7897)) return false;
  }
  return true;
}

class Follow : public ::testing::Test {
 protected:
  void start(const json& services) {
    sandbox_.writeState({{"services", services}});
    ASSERT_TRUE(
        sandbox_.startServing(kOwner, {"--watch-grace", "86400", "--services-interval", "1"}));
    ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
    held_ = testing::readFile(sandbox_.snapshotPath());
  }

  // Changes the simulated machine's services while the proxy is on.
  void change(const std::function<void(json&)>& edit) {
    json state = sandbox_.state();
    edit(state["services"]);
    sandbox_.writeState(state);
  }

  // Waits until `name` is switched by the daemon on its own.
  bool switchedWithin(const std::string& name, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const json state = sandbox_.state();
      for (const auto& service : state["services"]) {
        if (service["name"] == name && switchedToTheLocalProxy(service)) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The held records stand first in the file, byte for byte, and `name`'s
  // record follows them.
  void expectAppended(const std::string& name) const {
    const std::string now = testing::readFile(sandbox_.snapshotPath());
    ASSERT_GT(now.size(), held_.size());
    EXPECT_EQ(now.substr(0, held_.size() - 1), held_.substr(0, held_.size() - 1)) << now;
    const json records = json::parse(now);
    EXPECT_EQ(records.back()["name"], name);
  }

  Sandbox sandbox_;
  std::string held_;  // the snapshot file as the first enable wrote it
};

struct Arrival {
  const char* name;
  json before;                        // the services at the first enable
  std::function<void(json&)> change;  // what happens while the proxy is on
  std::string leftOut = {};           // a newcomer beside it that cannot be taken in

  friend void PrintTo(const Arrival& row, std::ostream* out) { *out << row.name; }
};

class TakenIn : public Follow, public ::testing::WithParamInterface<Arrival> {};

TEST_P(TakenIn, ByTheDaemonAloneAndGivenBackExactlyAtRestore) {
  start(GetParam().before);
  change(GetParam().change);
  json own = sandbox_.state()["services"];
  for (auto& service : own) {
    // What the user had before the first enable, for the held ones.
    for (const auto& before : kUsersOwn) {
      if (service["name"] == before["name"]) service = before;
    }
  }
  EXPECT_TRUE(switchedWithin("USB LAN", 10s));
  expectAppended("USB LAN");
  EXPECT_EQ(ctl(sandbox_, kOwner, {"status"}).out, "ON\n");
  EXPECT_EQ(ctl(sandbox_, kOwner, {"restore"}).out, "OK\n");
  EXPECT_EQ(sandbox_.state()["services"], own);
  const HelperExit exit = sandbox_.stop();
  EXPECT_NE(exit.err.find("switched the new network service to the local proxy at "
                          "127.0.0.1:7897"),
            std::string::npos)
      << exit.err;
  if (!GetParam().leftOut.empty()) {
    // A long name is cut after its start, and follows its reason.
    const std::string& left = GetParam().leftOut;
    const std::string shown = left.size() > 48 ? left.substr(0, 45) + "..." : left;
    EXPECT_NE(exit.err.find("could not take in another, left as it is; "), std::string::npos)
        << exit.err;
    EXPECT_NE(exit.err.find(": \"" + shown + "\"; switched: \"USB LAN\""), std::string::npos)
        << exit.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakenIn,
    ::testing::Values(Arrival{"ServiceAdded", kUsersOwn,
                              [](json& services) { services.push_back(dock("USB LAN")); }},
                      Arrival{"DisabledServiceEnabled",
                              [] {
                                json services = kUsersOwn;
                                services.push_back(dock("USB LAN", true));
                                return services;
                              }(),
                              [](json& services) { services.back()["disabled"] = false; }},
                      Arrival{"BesideANewcomerThatCannotBeTakenIn", kUsersOwn,
                              [](json& services) {
                                services.push_back(dock(std::string(256, 'x')));
                                services.push_back(dock("USB LAN"));
                              },
                              std::string(256, 'x')}),
    [](const ::testing::TestParamInfo<Arrival>& info) { return std::string(info.param.name); });

TEST_F(Follow, ARepeatEnableTakesInANewServiceAtOnce) {
  sandbox_.writeState({{"services", kUsersOwn}});
  ASSERT_TRUE(sandbox_.startServing(kOwner));  // the services' watch is a minute away
  ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  held_ = testing::readFile(sandbox_.snapshotPath());
  change([](json& services) { services.push_back(dock("USB LAN")); });
  const json added = sandbox_.state()["services"].back();

  EXPECT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  const json state = sandbox_.state();
  for (const auto& service : state["services"]) {
    EXPECT_TRUE(switchedToTheLocalProxy(service)) << service;
  }
  expectAppended("USB LAN");
  EXPECT_EQ(ctl(sandbox_, kOwner, {"restore"}).out, "OK\n");
  json own = kUsersOwn;
  own.push_back(added);
  EXPECT_EQ(sandbox_.state()["services"], own);
}

struct Refusal {
  const char* name;
  std::size_t services;  // at the first enable
  // Brings a newcomer that cannot be taken in, and maybe another.
  std::function<void(json& state)> change;
  std::string leftOut = "USB LAN";  // the one that cannot
  const char* takenIn = nullptr;    // the other, which can

  friend void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }
};

class LeftOut : public Follow, public ::testing::WithParamInterface<Refusal> {};

// A newcomer that cannot be taken in blocks nothing else: the held services
// and every newcomer that could be taken in are switched, and the enable
// answers OK. The one left out is never touched, and a restore gives every
// other service its own settings back.
TEST_P(LeftOut, ByARepeatEnable) {
  json services = kUsersOwn;
  for (int i = 0; services.size() < GetParam().services; ++i)
    services.push_back(dock("Bridge " + std::to_string(i)));
  sandbox_.writeState({{"services", services}});
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  held_ = testing::readFile(sandbox_.snapshotPath());
  json state = sandbox_.state();
  GetParam().change(state);
  sandbox_.writeState(state);
  const json during = sandbox_.state()["services"];

  EXPECT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  json own = during;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const json now = sandbox_.state()["services"][i];
    if (own[i]["name"] == GetParam().leftOut) {
      EXPECT_EQ(now, own[i]) << "the one left out is touched";
    } else {
      EXPECT_TRUE(switchedToTheLocalProxy(now)) << now;
    }
    if (i < services.size()) own[i] = services[i];
  }
  if (GetParam().takenIn != nullptr) {
    expectAppended(GetParam().takenIn);
  } else {
    EXPECT_EQ(testing::readFile(sandbox_.snapshotPath()), held_);
  }
  EXPECT_EQ(ctl(sandbox_, kOwner, {"status"}).out, "ON\n");
  EXPECT_EQ(ctl(sandbox_, kOwner, {"restore"}).out, "OK\n");
  EXPECT_EQ(sandbox_.state()["services"], own);
  const HelperExit exit = sandbox_.stop();
  // A long name is cut after its start, and follows its reason.
  const std::string& left = GetParam().leftOut;
  const std::string shown = left.size() > 48 ? left.substr(0, 45) + "..." : left;
  EXPECT_NE(exit.err.find("enable left a new network service as it is ("), std::string::npos)
      << exit.err;
  EXPECT_NE(exit.err.find("): \"" + shown + "\"\n"), std::string::npos) << exit.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeftOut,
    ::testing::Values(Refusal{"TheThirtyThirdRecord", 32,
                              [](json& state) { state["services"].push_back(dock("USB LAN")); }},
                      Refusal{"ANewServiceWhoseCaptureFails", 2,
                              [](json& state) {
                                state["services"].push_back(dock("USB LAN"));
                                state["faults"] = {{{"match", {"-getwebproxy", "USB LAN"}},
                                                    {"action", "exit"},
                                                    {"status", 14}}};
                              }},
                      Refusal{"ANameOverTheLimitBesideAnotherNewcomer", 2,
                              [](json& state) {
                                state["services"].push_back(dock(std::string(256, 'x')));
                                state["services"].push_back(dock("Dock Ethernet"));
                              },
                              std::string(256, 'x'), "Dock Ethernet"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::e2e
