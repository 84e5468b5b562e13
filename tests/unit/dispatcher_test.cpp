// The daemon's answers to the request words, through the in-memory tool and
// the stand-in.
#include "daemon/dispatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/protocol.h"
#include "service/service.h"
#include "support/memory_tool.h"
#include "support/system_log_seen.h"
#include "support/temp_dir.h"
#include "unit/standin_service.h"

namespace corvane {
namespace {

using nlohmann::json;
using testing::MemoryTool;
using testing::proxy;
using testing::readFile;
using testing::serviceState;

// The in-memory tool, whose first setting run fails after `before` has run;
// every other run goes through as it would.
class FirstSettingFails final : public Tool {
 public:
  explicit FirstSettingFails(MemoryTool tool) : tool_(std::move(tool)) {}

  std::string run(const ToolArgs& args) override { return tool_.run(args); }
  std::string query(const ToolArgs& args) override { return tool_.query(args); }
  void apply(const ToolArgs& args) override {
    if (!failed_) {
      failed_ = true;
      if (before) before();
      throw HelperFailure::invalid(args.at(0) + " failed");
    }
    tool_.apply(args);
  }

  std::function<void()> before;

 private:
  MemoryTool tool_;
  bool failed_ = false;
};

// A first enable that fails is rolled back, and its snapshot removed; when
// the removal fails, the record says the snapshot stayed, and why.
TEST(Answer, AFailedEnableWhoseSnapshotStaysSaysWhy) {
  testing::TempDir dir;
  auto owned = std::make_unique<FirstSettingFails>(
      MemoryTool({{"Wi-Fi", {true, "corp.example", 8080}, {}, {}, {}, false, false}}));
  FirstSettingFails& tool = *owned;
  CorvaneProxyService service(501, {dir / "data", dir / "run", "/nonexistent"}, std::move(owned));
  // Something the daemon cannot unlink now stands where the snapshot was.
  tool.before = [&service] {
    std::filesystem::remove(service.backup());
    std::filesystem::create_directories(service.backup() + "/in the way");
  };
  testing::SystemLogSeen log;
  EXPECT_EQ(answer(service, std::string(protocol::kEnable)), protocol::kFailed);
  ASSERT_FALSE(log.seen.empty());
  const std::string& line = log.seen.back().second;
  EXPECT_TRUE(line.starts_with("enable failed: ")) << line;
  EXPECT_NE(line.find("the snapshot could not be removed (unlink " + service.backup()),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("nothing is kept"), std::string::npos) << line;
  EXPECT_EQ(answer(service, std::string(protocol::kStatus)), protocol::kOn);
}

// `why` tells of the last request made: a restore that failed is history
// once an enable has gone through after it, even within the same second.
TEST(Answer, WhyFollowsAnEnableAfterAFailedRestore) {
  testing::TempDir dir;
  auto owned = std::make_unique<MemoryTool>(std::vector<MemoryTool::Service>{
      {"Wi-Fi", {true, "corp.example", 8080}, {}, {}, {}, false, false}});
  MemoryTool& tool = *owned;
  CorvaneProxyService service(501, {dir / "data", dir / "run", "/nonexistent"}, std::move(owned));
  testing::SystemLogSeen log;
  ASSERT_EQ(answer(service, std::string(protocol::kEnable)), protocol::kOk);
  tool.failSetting(0);
  ASSERT_EQ(answer(service, std::string(protocol::kRestore)), protocol::kFailed);
  const std::string failed = answer(service, std::string(protocol::kWhy));
  EXPECT_NE(failed.find(" corvane-proxyhelper: restore failed: "), std::string::npos) << failed;

  ASSERT_EQ(answer(service, std::string(protocol::kEnable)), protocol::kOk);
  const std::string why = answer(service, std::string(protocol::kWhy));
  EXPECT_TRUE(why.ends_with(" corvane-proxyhelper: enable: switched 1 service to 127.0.0.1:7897"))
      << why;
}

// "status" answers what held() answers, and the failure reply when that
// cannot be told: never OFF over a snapshot that could not be seen.
TEST(Answer, StatusIsWhetherASnapshotIsHeldOrAFailure) {
  const struct {
    const char* name;
    void (*arrange)(const std::string& snapshot);
    const char* status;
  } rows[] = {
      {"nothing held", [](const std::string&) {}, "OFF"},
      {"held", [](const std::string& snapshot) { testing::writeFile(snapshot, "[]"); }, "ON"},
      {"cannot be examined",
       [](const std::string& snapshot) {
         ASSERT_EQ(::symlink(snapshot.c_str(), snapshot.c_str()), 0);
       },
       "ERR_operation_failed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    CorvaneProxyService service(501, {dir / "data", dir / "run", "/nonexistent"},
                                std::make_unique<MemoryTool>(std::vector<MemoryTool::Service>{}));
    row.arrange(service.backup());
    EXPECT_EQ(answer(service, std::string(protocol::kStatus)), row.status);
  }
}

// The answers on the stand-in, whose runs fail as the real tool's do.
class AnswerOnStandin : public testing::StandinService {};

TEST_F(AnswerOnStandin, EnableWhoseCaptureReadsNoReportSavesAndSwitchesNothing) {
  // Read as a report, such output would be saved as "no proxy" and the next
  // restore would wipe the user's own proxy.
  const json own = standin.state();
  const std::string error = "** Error: The parameters were not valid.\n";
  const std::string report =
      "Enabled: Yes\nServer: proxy.corp.example\nPort: 8080\nAuthenticated Proxy Enabled: 0\n";
  const struct {
    const char* label;
    json fault;       // without its "match"
    bool listingToo;  // the service listing keeps its own rules for the sentence
  } faults[] = {
      {"bytes that are not UTF-8", {{"action", "invalid-utf8"}}, true},
      {"the error sentence alone, status 0", {{"action", "raw"}, {"text", error}}, false},
      {"the error sentence after a report, status 0",
       {{"action", "raw"}, {"text", report + error}},
       false},
      {"an unknown service, status 0",
       {{"action", "raw"}, {"text", "Wi-Fi is not a recognized network service.\n"}},
       false},
      {"nothing at all, status 0", {{"action", "raw"}, {"text", ""}}, false},
      {"the database error, status 0",
       {{"action", "raw"}, {"text", "Error: Unable to read network database.\n"}},
       false},
      {"an indented error in capitals, status 0",
       {{"action", "raw"}, {"text", "  ** ERROR: The parameters were not valid.\n"}},
       false},
  };
  const std::vector<std::vector<std::string>> queries = {
      {"-listallnetworkservices"},         {"-getproxybypassdomains", "Wi-Fi"},
      {"-getwebproxy", "Wi-Fi"},           {"-getsecurewebproxy", "Wi-Fi"},
      {"-getsocksfirewallproxy", "Wi-Fi"}, {"-getautoproxyurl", "Wi-Fi"},
      {"-getproxyautodiscovery", "Wi-Fi"},
  };
  for (const auto& fault : faults) {
    for (const auto& query : queries) {
      if (query.size() == 1 && !fault.listingToo) continue;
      SCOPED_TRACE(std::string(fault.label) + ", " + query[0]);
      json state = own;
      json entry = fault.fault;
      entry["match"] = query;
      state["faults"] = {entry};
      standin.writeState(state);
      standin.clearCalls();
      EXPECT_EQ(answer(service, "enable"), "ERR_operation_failed");
      EXPECT_FALSE(std::filesystem::exists(service.backup()));
      for (const auto& call : standin.calls()) EXPECT_FALSE(call[0].starts_with("-set")) << call[0];
      state = standin.state();
      state.erase("faults");
      EXPECT_EQ(state, own);
    }
  }
}

TEST_F(AnswerOnStandin, ASettingRefusedInWordsWithStatusZeroIsRolledBack) {
  const json own = standin.state();
  json state = own;
  state["faults"] = {{{"match", {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1"}},
                      {"action", "raw"},
                      {"text", "** Error: The parameters were not valid.\n"}}};
  standin.writeState(state);
  EXPECT_EQ(answer(service, "enable"), "ERR_operation_failed");
  EXPECT_FALSE(std::filesystem::exists(service.backup()));
  EXPECT_EQ(standin.state()["services"], own["services"]);
}

// Services that come and go while the proxy is on.
class Following : public AnswerOnStandin {
 protected:
  json phone() const {
    json service = serviceState("iPhone USB");
    service["web"] = proxy(true, "phone-proxy.example", 8118);
    service["bypass"] = {"*.phone.example"};
    return service;
  }
  void edit(const std::function<void(json&)>& change) const {
    json state = standin.state();
    change(state["services"]);
    standin.writeState(state);
  }
  // What matters of the settings: which proxies are on, where they point
  // while on, the bypass lists. A kind written back without a server keeps
  // the local address, switched off: the tool cannot clear it.
  static json effective(json services) {
    for (auto& service : services) {
      for (const char* kind : {"web", "secure", "socks"}) {
        if (!service[kind]["enabled"].get<bool>()) service[kind] = {{"enabled", false}};
      }
    }
    return services;
  }
  static bool switched(const json& service) {
    return service["web"] == proxy(true, "127.0.0.1", 7897) &&
           service["secure"] == proxy(true, "127.0.0.1", 7897) &&
           service["socks"] == proxy(true, "127.0.0.1", 7897);
  }
};

// Nobody can be asked when the daemon gives back: a held service that was
// deleted since must not keep the others pointed at the local endpoint.
TEST_F(Following, TheDaemonsGiveBackDropsADeletedServiceAndWritesTheOthersBack) {
  edit([&](json& services) { services.push_back(phone()); });
  const json own = standin.state()["services"];
  ASSERT_EQ(answer(service, "enable"), "OK");
  edit([](json& services) { services.erase(services.end() - 1); });

  const std::string held = readFile(service.backup());
  EXPECT_EQ(answer(service, "restore"), "ERR_operation_failed") << "the user's restore is whole";
  EXPECT_EQ(readFile(service.backup()), held);

  const std::vector<GiveBackNote> dropped = service.giveBackDroppingGone();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].name, "iPhone USB");
  EXPECT_EQ(dropped[0].standing, Standing::gone);
  EXPECT_EQ(dropped[0].failure, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(service.backup()));
  json expected = own;
  expected.erase(expected.size() - 1);
  EXPECT_EQ(effective(standin.state()["services"]), effective(expected));
  EXPECT_TRUE(service.giveBackDroppingGone().empty()) << "nothing held, nothing to do";
}

// The limit of 32 is on the records saved: more enabled services than that
// trap nothing. The held ones are switched and given back; the one left
// out is never touched.
TEST_F(Following, AThirtyThirdServiceLeavesTheHeldOnesFreeToSwitchAndRestore) {
  edit([&](json& services) {
    for (int i = 0; services.size() < 33; ++i)
      services.push_back(serviceState("Bridge " + std::to_string(i)));
  });
  const json own = standin.state()["services"];
  ASSERT_EQ(answer(service, "enable"), "OK");
  edit([&](json& services) { services.push_back(phone()); });
  const json during = standin.state()["services"];

  EXPECT_EQ(answer(service, "enable"), "OK");
  EXPECT_EQ(standin.state()["services"].back(), during.back());
  EXPECT_EQ(json::parse(readFile(service.backup())).size(), 32u);
  EXPECT_EQ(answer(service, "restore"), "OK");
  json expected = own;
  expected.push_back(phone());
  EXPECT_EQ(effective(standin.state()["services"]), effective(expected));
}

TEST_F(Following, ANewcomerThatCannotBeTakenInBlocksNoOther) {
  ASSERT_EQ(answer(service, "enable"), "OK");
  const std::string longName(256, 'x');
  edit([&](json& services) {
    services.push_back(serviceState(longName));
    services.push_back(phone());
  });
  const json during = standin.state()["services"];

  EXPECT_EQ(answer(service, "enable"), "OK");
  const json state = standin.state()["services"];
  EXPECT_EQ(state[3], during[3]) << "the name over the limit is left alone";
  EXPECT_TRUE(switched(state[4])) << state[4];
  const json records = json::parse(readFile(service.backup()));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2]["name"], "iPhone USB");
}

}  // namespace
}  // namespace corvane
