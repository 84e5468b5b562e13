#include "daemon/watching.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/protocol.h"
#include "daemon/dispatcher.h"
#include "platform/fd.h"
#include "platform/network_change.h"
#include "service/service.h"
#include "snapshot/store.h"
#include "support/memory_tool.h"
#include "support/temp_dir.h"
#include "switching/commands.h"

namespace corvane {
namespace {

using std::chrono::seconds;
using testing::MemoryTool;
using Kind = watch::EndpointLook::Kind;

constexpr std::uint32_t kServedUser = 501;

// The system as the watch sees it: a clock that moves only when told, a probe
// that finds what it is told, and the lines kept.
class FakeWatchEnv final : public WatchEnv {
 public:
  watch::Clock::time_point now() override { return time; }
  watch::EndpointLook lookAt(std::uint16_t port) override {
    probed.push_back(port);
    return look;
  }
  void watchChanges(bool on) override { registered = on; }
  int changeFd() const override { return registered ? fd : -1; }
  bool drainChanges() override {
    if (pipe) {
      const bool heard = registered && pipe->drain();
      notice = false;
      return heard;
    }
    return std::exchange(notice, false);
  }
  // The processes whose end wakes the daemon: each set asked for, in turn.
  void watchExits(const std::vector<pid_t>& pids) override {
    exitsAsked.push_back(pids);
    ended = false;
  }
  int exitFd() const override { return exitsAsked.empty() || exitsAsked.back().empty() ? -1 : 11; }
  bool exited() override { return ended; }
  void tell(const Happening& happening) override {
    lines.push_back(happening.text);
    told.push_back(happening);
  }
  std::vector<std::vector<pid_t>> exitsAsked;
  bool ended = false;  // one of the watched processes has ended

  watch::Clock::time_point time{std::chrono::hours(1)};
  watch::EndpointLook look{Kind::holder, {kServedUser}, {}};
  std::vector<std::uint16_t> probed;
  int fd = 9;
  bool notice = false;
  // As the system leaves it before anyone asks: a registration made at the
  // start stands, until the watch says otherwise.
  bool registered = true;
  // notifyd, where a test needs it: a token per change, written without
  // waiting while registered; a write that fails ends the registration's
  // notices for good.
  struct Notifier {
    Notifier() {
      int ends[2];
      ok = ::pipe(ends) == 0;
      readEnd.reset(ends[0]);
      writeEnd.reset(ends[1]);
      ok = ok && ::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0 &&
           ::fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0;
    }
    void post() {
      const unsigned char token[4] = {0, 0, 0, 7};
      if (writeEnd.valid() && ::write(writeEnd.get(), token, 4) != 4) writeEnd.reset();
    }
    bool drain() { return platform::drainNotifyDescriptor(readEnd.get(), 7); }
    bool ok = false;
    UniqueFd readEnd, writeEnd;
  };
  std::optional<Notifier> pipe;
  void change() {
    if (pipe && registered) pipe->post();
  }
  std::vector<std::string> lines;  // their words
  std::vector<Happening> told;     // and how each is recorded
};

MemoryTool::Service manual(std::string name) {
  return {std::move(name), {true, "corp.example", 8080}, {}, {}, {}, false, false};
}

std::vector<MemoryTool::Service> numbered(int count) {
  std::vector<MemoryTool::Service> services;
  for (int n = 1; n <= count; ++n) services.push_back(manual("Service " + std::to_string(n)));
  return services;
}

// One user's service on the in-memory tool, with its watch.
class Rig {
 public:
  explicit Rig(std::vector<MemoryTool::Service> services, WatchSettings settings = {})
      : Rig(std::make_unique<MemoryTool>(std::move(services)), settings) {}

  // What an enable request does, then the daemon's look after it.
  void enable() {
    ASSERT_EQ(answer(service, std::string(protocol::kEnable)), protocol::kOk);
    watching.refresh();
  }
  // The clock moves to `at` after the watch began, and the watch takes its turn.
  void stepAt(watch::Clock::duration at) {
    env.time = start + at;
    watching.step();
  }
  std::vector<std::string> heldNames() { return namesOf(loadSnapshot(service.backup())); }
  std::string webProxy(const std::string& name) { return tool.query({"-getwebproxy", name}); }

  testing::TempDir dir;
  MemoryTool& tool;
  CorvaneProxyService service;
  FakeWatchEnv env;
  const watch::Clock::time_point start = env.time;
  Watching watching;

 private:
  Rig(std::unique_ptr<MemoryTool> owned, WatchSettings settings)
      : tool(*owned),
        service(kServedUser, {dir / "data", dir / "run", "/nonexistent"}, std::move(owned)),
        watching(service, env, settings) {}
};

struct EndpointCase {
  const char* label;
  watch::EndpointLook look;
  std::optional<int> givenBackAt;  // seconds after the first look; never within the test
  const char* reason;
};

TEST(WatchEndpoint, GivesTheSettingsBackToStrangersAtOnceAndToNobodyAfterTheGrace) {
  const EndpointCase cases[] = {
      {"the owner", {Kind::holder, {kServedUser}, {}}, std::nullopt, ""},
      {"root", {Kind::holder, {0}, {}}, std::nullopt, ""},
      {"the owner beside root", {Kind::holder, {0, kServedUser}, {}}, std::nullopt, ""},
      {"a stranger",
       {Kind::holder, {502}, {}},
       0,
       "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501"},
      {"a stranger beside the owner",
       {Kind::holder, {kServedUser, 502}, {}},
       0,
       "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501"},
      {"nobody", {Kind::nobody, {}, {}}, 30, "nothing has listened at 127.0.0.1:7897 for 30 s"},
      {"cannot tell",
       {Kind::unknown, {}, "no answer in time"},
       30,
       "who holds 127.0.0.1:7897 could not be told for 30 s (no answer in time)"},
  };
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig({manual("Wi-Fi")}, {seconds(5), seconds(30), seconds(3600)});
    rig.enable();
    rig.env.look = c.look;
    std::optional<int> givenBackAt;
    for (int at = 0; at <= 55 && !givenBackAt; at += 5) {
      rig.stepAt(seconds(at));
      if (!rig.env.lines.empty()) givenBackAt = at;
    }
    EXPECT_EQ(givenBackAt, c.givenBackAt);
    if (!c.givenBackAt) {
      EXPECT_TRUE(rig.service.held());
      EXPECT_EQ(rig.env.probed.size(), 12u) << "one look every 5 s from 0 to 55 s";
      continue;
    }
    EXPECT_EQ(rig.env.lines, std::vector<std::string>{"gave the user's own proxy settings back: " +
                                                      std::string(c.reason)});
    EXPECT_FALSE(rig.service.held());
    EXPECT_NE(rig.webProxy("Wi-Fi").find("Server: corp.example"), std::string::npos);
    // Nothing held any more: no look follows.
    const std::size_t probes = rig.env.probed.size();
    const std::size_t runs = rig.tool.runs().size();
    for (int at = *givenBackAt + 5; at <= 120; at += 5) rig.stepAt(seconds(at));
    EXPECT_EQ(rig.env.probed.size(), probes);
    EXPECT_EQ(rig.tool.runs().size(), runs);
  }
}

// How often the watch looks: every 5 s while the endpoint is served, with a
// wake when the serving process ends; every 250 ms while it is unserved or
// cannot be told, until someone serves it or the grace ends.
TEST(WatchEndpoint, LooksOftenWhileUnservedAndAtOnceWhenTheServersProcessEnds) {
  using std::chrono::milliseconds;
  const watch::EndpointLook served{Kind::holder, {kServedUser}, {}, {600, 601}};
  const watch::EndpointLook nobody{Kind::nobody, {}, {}};
  const watch::EndpointLook undecided{Kind::unknown, {kServedUser}, "not accepted", {600}};
  Rig rig({manual("Wi-Fi")});
  rig.env.look = served;
  rig.enable();
  rig.stepAt(milliseconds(0));
  EXPECT_EQ(rig.watching.dueIn(), 5000);
  ASSERT_EQ(rig.env.exitsAsked, (std::vector<std::vector<pid_t>>{{600, 601}}));
  EXPECT_EQ(rig.watching.exitFd(), 11);
  // Another look at the same holder asks for nothing new.
  rig.stepAt(milliseconds(5000));
  EXPECT_EQ(rig.env.exitsAsked.size(), 1u);

  // A wake that is not an end (nothing ended) moves nothing.
  rig.watching.holderEnded();
  EXPECT_EQ(rig.watching.dueIn(), 5000);
  // The proxy's process ends: a look at once, which finds nobody.
  rig.env.time = rig.start + milliseconds(6000);
  rig.env.ended = true;
  rig.env.look = nobody;
  rig.watching.holderEnded();
  EXPECT_EQ(rig.watching.dueIn(), 0);
  EXPECT_EQ(rig.watching.exitFd(), -1) << "the ended process's wake is dropped";
  rig.stepAt(milliseconds(6000));
  EXPECT_EQ(rig.env.probed.size(), 3u);
  EXPECT_EQ(rig.watching.dueIn(), 250);
  rig.stepAt(milliseconds(6250));
  EXPECT_EQ(rig.watching.dueIn(), 250);
  // A listener that takes no connection yet: still looked at often.
  rig.env.look = undecided;
  rig.stepAt(milliseconds(6500));
  EXPECT_EQ(rig.watching.dueIn(), 250);
  EXPECT_EQ(rig.watching.exitFd(), -1);
  // The proxy is back: the cheap cadence, and its process watched.
  rig.env.look = served;
  rig.stepAt(milliseconds(6750));
  EXPECT_EQ(rig.watching.dueIn(), 5000);
  EXPECT_EQ(rig.env.exitsAsked.back(), (std::vector<pid_t>{600, 601}));
  EXPECT_TRUE(rig.env.lines.empty());
  EXPECT_EQ(rig.env.probed.size(), 6u);

  // Gone again, and a stranger takes the port a moment later: found at the
  // next quick look.
  rig.env.time = rig.start + milliseconds(8000);
  rig.env.ended = true;
  rig.env.look = nobody;
  rig.watching.holderEnded();
  rig.stepAt(milliseconds(8000));
  rig.env.look = {Kind::holder, {502}, {}, {700}};
  rig.stepAt(milliseconds(8250));
  EXPECT_FALSE(rig.service.held());
  ASSERT_EQ(rig.env.lines.size(), 1u);
  EXPECT_NE(rig.env.lines[0].find("held by another user, user ID 502"), std::string::npos);
  EXPECT_EQ(rig.watching.dueIn(), -1);
  EXPECT_EQ(rig.watching.exitFd(), -1);
  EXPECT_TRUE(rig.env.exitsAsked.back().empty()) << "nothing is watched once nothing is held";
}

TEST(WatchEndpoint, UnservedTheQuickLooksEndWithTheGrace) {
  Rig rig({manual("Wi-Fi")});
  rig.env.look = {Kind::nobody, {}, {}};
  rig.enable();
  int looks = 0;
  for (auto at = std::chrono::milliseconds(0); rig.service.held() && at <= seconds(40);
       at += std::chrono::milliseconds(250)) {
    const std::size_t before = rig.env.probed.size();
    rig.stepAt(at);
    looks += static_cast<int>(rig.env.probed.size() - before);
  }
  EXPECT_FALSE(rig.service.held());
  EXPECT_EQ(looks, 30 * 4 + 1) << "every 250 ms from 0 to 30 s";
  EXPECT_EQ(rig.env.lines,
            std::vector<std::string>{"gave the user's own proxy settings back: nothing has "
                                     "listened at 127.0.0.1:7897 for 30 s"});
}

TEST(WatchEndpoint, AFailedGiveBackTellsItsReasonOnceKeepsTheSnapshotAndTriesAgain) {
  Rig rig({manual("Wi-Fi")});
  rig.enable();
  rig.env.look = {Kind::holder, {502}, {}};
  // The first two give-backs fail at their first setting run.
  rig.tool.failSetting(0);
  rig.tool.failSetting(1);
  rig.stepAt(seconds(0));
  rig.stepAt(seconds(5));
  EXPECT_TRUE(rig.service.held());
  EXPECT_EQ(rig.env.lines,
            std::vector<std::string>{
                "could not give the user's own proxy settings back (127.0.0.1:7897 is held by "
                "another user, "
                "user ID 502, not by the proxy of user ID 501): memory tool: run failed; the "
                "snapshot is kept, and the watch tries again; see --check; not written back, or "
                "only in part: \"Wi-Fi\""});

  rig.stepAt(seconds(10));
  EXPECT_FALSE(rig.service.held());
  ASSERT_EQ(rig.env.lines.size(), 2u);
  EXPECT_EQ(rig.env.lines[1],
            "gave the user's own proxy settings back: 127.0.0.1:7897 is held by another user, user "
            "ID 502, "
            "not by the proxy of user ID 501");
  EXPECT_NE(rig.webProxy("Wi-Fi").find("Server: corp.example"), std::string::npos);
}

// A give-back after the grace that fails (a run that did not end in time,
// say) is tried again at the next look, not after another grace.
TEST(WatchEndpoint, AFailedGiveBackAfterTheGraceIsTriedAgainAtTheNextLook) {
  Rig rig({manual("Wi-Fi")});
  rig.enable();
  rig.env.look = {Kind::nobody, {}, {}};
  rig.tool.failSetting(0);
  for (int at = 0; at <= 30; at += 5) rig.stepAt(seconds(at));
  EXPECT_TRUE(rig.service.held());
  ASSERT_EQ(rig.env.lines.size(), 1u);
  EXPECT_TRUE(rig.env.lines[0].starts_with("could not give the user's own proxy settings back"))
      << rig.env.lines[0];

  rig.stepAt(seconds(35));
  EXPECT_FALSE(rig.service.held());
  ASSERT_EQ(rig.env.lines.size(), 2u);
  EXPECT_EQ(rig.env.lines[1],
            "gave the user's own proxy settings back: nothing has listened at 127.0.0.1:7897 for "
            "35 s");
}

// The watch gives back with nobody to ask: a held service deleted since
// loses its record, named in the line, and every other service gets its
// own settings back; a restore request still refuses such a snapshot whole.
TEST(WatchEndpoint, AGiveBackDropsTheRecordOfADeletedServiceAndNamesIt) {
  Rig rig({manual("Wi-Fi"), manual("iPhone USB"), manual("Ethernet")});
  rig.enable();
  rig.tool.remove("iPhone USB");
  EXPECT_EQ(answer(rig.service, std::string(protocol::kRestore)), protocol::kFailed);
  EXPECT_TRUE(rig.service.held());

  rig.env.look = {Kind::holder, {502}, {}};
  rig.stepAt(seconds(0));
  EXPECT_EQ(rig.env.lines,
            std::vector<std::string>{
                "gave the user's own proxy settings back: 127.0.0.1:7897 is held by another user, "
                "user ID 502, "
                "not by the proxy of user ID 501; no longer exists; its record was dropped: "
                "\"iPhone USB\""});
  EXPECT_FALSE(rig.service.held());
  for (const std::string name : {"Wi-Fi", "Ethernet"})
    EXPECT_NE(rig.webProxy(name).find("Server: corp.example"), std::string::npos) << name;
}

// A disabled service still exists: it was switched with the others, and
// would point at the endpoint again once enabled. The watch writes its
// record back too; where the tool refuses that, the record is dropped with
// the reason, and the others are given back all the same.
TEST(WatchEndpoint, AGiveBackWritesADisabledServiceBackAsWell) {
  const std::string given =
      "gave the user's own proxy settings back: 127.0.0.1:7897 is held by another user, user ID "
      "502, not by "
      "the proxy of user ID 501; is disabled";
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the tool refuses its first run" : "the tool takes it");
    Rig rig({manual("Wi-Fi"), manual("Bridge")});
    rig.enable();
    rig.tool.disable("Bridge");
    // Wi-Fi's runs come first, then Bridge's.
    if (refused)
      rig.tool.failSetting(restorationRunsOf(loadSnapshot(rig.service.backup())[0]).size());
    rig.env.look = {Kind::holder, {502}, {}};
    rig.stepAt(seconds(0));
    EXPECT_EQ(rig.env.lines,
              std::vector<std::string>{
                  given + (refused ? ", and its own settings could not be written back (memory "
                                     "tool: run failed); its record was dropped: \"Bridge\""
                                   : "; its own settings were written back all the same: "
                                     "\"Bridge\"")});
    EXPECT_FALSE(rig.service.held());
    EXPECT_NE(rig.webProxy("Wi-Fi").find("Server: corp.example"), std::string::npos);
    EXPECT_EQ(rig.webProxy("Bridge").find("Server: corp.example") != std::string::npos, !refused);
  }
}

// An error sentence printed with status 0 reads as one service's name: on
// that word every record would be judged gone and dropped, and every service
// left pointed at the stranger.
TEST(WatchEndpoint, AListingThatIsNoListingDropsNothing) {
  Rig rig({manual("Wi-Fi"), manual("Ethernet")});
  rig.enable();
  rig.tool.listAs("Error: Unable to read network database.\n");
  rig.env.look = {Kind::holder, {502}, {}};
  rig.stepAt(seconds(0));
  EXPECT_TRUE(rig.service.held());
  ASSERT_EQ(rig.env.lines.size(), 1u);
  EXPECT_NE(rig.env.lines[0].find("could not give the user's own proxy settings back"),
            std::string::npos)
      << rig.env.lines[0];
  EXPECT_NE(rig.env.lines[0].find("the snapshot is kept"), std::string::npos) << rig.env.lines[0];
  EXPECT_EQ(rig.heldNames(), (std::vector<std::string>{"Wi-Fi", "Ethernet"}));

  rig.tool.listAs(std::nullopt);
  rig.stepAt(seconds(5));
  EXPECT_FALSE(rig.service.held());
  for (const std::string name : {"Wi-Fi", "Ethernet"})
    EXPECT_NE(rig.webProxy(name).find("Server: corp.example"), std::string::npos) << name;
}

// The services are looked at after a minute; the endpoint is the owner's.
constexpr seconds kServicesLook{60};

TEST(WatchServices, WhileNothingChangesALookIsOneListing) {
  Rig rig({manual("Wi-Fi"), manual("Ethernet")});
  rig.enable();
  const std::size_t runs = rig.tool.runs().size();
  rig.stepAt(kServicesLook);
  EXPECT_EQ(std::vector<ToolArgs>(rig.tool.runs().begin() + runs, rig.tool.runs().end()),
            std::vector<ToolArgs>{{"-listallnetworkservices"}});
  EXPECT_TRUE(rig.env.lines.empty());
}

TEST(WatchServices, TakesInTheNewServicesAndSwitchesThemAlone) {
  Rig rig({manual("Wi-Fi")});
  rig.enable();
  rig.tool.add(manual("Ethernet"));
  rig.tool.add(manual("USB LAN"));
  const std::size_t settings = rig.tool.settings().size();
  rig.stepAt(kServicesLook);

  EXPECT_EQ(rig.env.lines,
            std::vector<std::string>{"switched the new network services to the local proxy at "
                                     "127.0.0.1:7897: \"Ethernet\", \"USB LAN\""});
  EXPECT_EQ(rig.heldNames(), (std::vector<std::string>{"Wi-Fi", "Ethernet", "USB LAN"}));
  // Their own settings were saved before anything was switched, and only
  // they were switched.
  const Snapshot held = loadSnapshot(rig.service.backup());
  EXPECT_EQ(held[1].web().server(), "corp.example");
  const Snapshot added(held.begin() + 1, held.end());
  EXPECT_EQ(
      std::vector<ToolArgs>(rig.tool.settings().begin() + settings, rig.tool.settings().end()),
      activationRuns(added));
}

// One newcomer that cannot be taken in blocks none of the others, and is
// named once, not at every look.
TEST(WatchServices, ANewcomerThatCannotBeTakenInIsLeftOutAndToldOnce) {
  Rig rig({manual("Wi-Fi")});
  rig.enable();
  rig.tool.add(manual("Ethernet"));
  MemoryTool::Service tooMany = manual("USB LAN");
  tooMany.bypass.assign(129, "*.example");
  rig.tool.add(tooMany);
  const std::string own = rig.webProxy("USB LAN");
  rig.stepAt(kServicesLook);
  rig.stepAt(2 * kServicesLook);
  rig.stepAt(3 * kServicesLook);

  EXPECT_EQ(rig.env.lines,
            std::vector<std::string>{
                "switched the new network service to the local proxy at 127.0.0.1:7897; could "
                "not take in another, left as it is; its record breaks a limit: the bypass list "
                "has 129 entries, more than 128: \"USB LAN\"; switched: \"Ethernet\""});
  EXPECT_EQ(rig.heldNames(), (std::vector<std::string>{"Wi-Fi", "Ethernet"}));
  EXPECT_NE(rig.webProxy("Ethernet").find("Server: 127.0.0.1"), std::string::npos);
  EXPECT_EQ(rig.webProxy("USB LAN"), own);
}

TEST(WatchServices, OnlyNewcomersThatCannotBeTakenInAreToldOnceAndNothingIsSaved) {
  Rig rig({manual("Wi-Fi")});
  rig.enable();
  rig.tool.add(manual(std::string(256, 'x')));
  const std::size_t settings = rig.tool.settings().size();
  rig.stepAt(kServicesLook);
  rig.stepAt(2 * kServicesLook);
  EXPECT_EQ(rig.env.lines,
            std::vector<std::string>{"could not take in the new network service; nothing was "
                                     "saved or switched; its record breaks a limit: the name is "
                                     "longer than 255 characters: \"" +
                                     std::string(45, 'x') + "...\""});
  ASSERT_EQ(rig.env.told.size(), 1u);
  EXPECT_EQ(rig.env.told[0].outcome, Outcome::failed);
  EXPECT_EQ(rig.heldNames(), std::vector<std::string>{"Wi-Fi"});
  EXPECT_EQ(rig.tool.settings().size(), settings);
}

// A held service that went, or was disabled, since the enable blocks the
// take-in of a newcomer (nothing is saved or switched), and the line says
// which way it went, as the administrator's check and the give-back do.
TEST(WatchServices, AHeldServiceThatIsNotLiveIsToldAsGoneOrDisabled) {
  const struct {
    const char* label;
    bool removed;
    const char* standing;
  } rows[] = {
      {"removed", true, "no longer exists"},
      {"disabled", false, "is disabled"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Rig rig({manual("Wi-Fi"), manual("iPhone USB")});
    rig.enable();
    if (row.removed) {
      rig.tool.remove("iPhone USB");
    } else {
      rig.tool.disable("iPhone USB");
    }
    rig.tool.add(manual("Ethernet"));
    const std::size_t settings = rig.tool.settings().size();
    rig.stepAt(kServicesLook);
    EXPECT_EQ(rig.env.lines,
              std::vector<std::string>{"could not take in the new network service (a held "
                                       "service " +
                                       std::string(row.standing) +
                                       ": \"iPhone USB\"); nothing was saved or switched; left "
                                       "as it is: \"Ethernet\""});
    EXPECT_EQ(rig.heldNames(), (std::vector<std::string>{"Wi-Fi", "iPhone USB"}));
    EXPECT_EQ(rig.tool.settings().size(), settings);
  }
}

TEST(WatchServices, TakesInUpToTheLimitOfServices) {
  {
    SCOPED_TRACE("the 32nd service");
    Rig rig(numbered(31));
    rig.enable();
    rig.tool.add(manual("Service 32"));
    rig.stepAt(kServicesLook);
    EXPECT_EQ(rig.env.lines,
              std::vector<std::string>{"switched the new network service to the local proxy at "
                                       "127.0.0.1:7897: \"Service 32\""});
    EXPECT_EQ(rig.heldNames().size(), 32u);
  }
  {
    SCOPED_TRACE("the 33rd is left out, and named");
    Rig rig(numbered(32));
    rig.enable();
    rig.tool.add(manual("Service 33"));
    const std::size_t settings = rig.tool.settings().size();
    rig.stepAt(kServicesLook);
    EXPECT_EQ(rig.env.lines,
              std::vector<std::string>{"could not take in the new network service; nothing was "
                                       "saved or switched; the snapshot holds 32 records already, "
                                       "the most it may: \"Service 33\""});
    EXPECT_EQ(rig.heldNames().size(), 32u);
    EXPECT_EQ(rig.tool.settings().size(), settings);
  }
}

TEST(WatchServices, ANoticeBringsTheListingForwardNeverBack) {
  // The endpoint is looked at once, at the start, so that only the services
  // decide when the watch is due.
  Rig rig({manual("Wi-Fi")}, {seconds(3600), seconds(30), kServicesLook, seconds(3)});
  rig.enable();
  rig.stepAt(seconds(0));
  EXPECT_EQ(rig.watching.dueIn(), 60'000);

  rig.env.time = rig.start + seconds(10);
  rig.watching.changed();  // readable, but no notice of ours
  EXPECT_EQ(rig.watching.dueIn(), 50'000);
  rig.env.notice = true;
  rig.watching.changed();
  EXPECT_EQ(rig.watching.dueIn(), 3'000);

  const std::size_t runs = rig.tool.runs().size();
  rig.stepAt(seconds(12));
  EXPECT_EQ(rig.tool.runs().size(), runs);
  rig.stepAt(seconds(13));
  EXPECT_EQ(rig.tool.runs().size(), runs + 1) << "the listing";
  EXPECT_EQ(rig.watching.dueIn(), 60'000);

  // A notice just before the look is due leaves it where it was.
  rig.env.time = rig.start + seconds(72);
  rig.env.notice = true;
  rig.watching.changed();
  EXPECT_EQ(rig.watching.dueIn(), 1'000);
}

// Network changes while nothing is held (thousands, over months) would fill
// a descriptor that nobody reads, and the system would never write to it
// again. The notice is asked for only while a snapshot is held.
TEST(WatchIdle, ChangesWhileIdleLeaveTheNoticeHeardOnceHeld) {
  Rig rig({manual("Wi-Fi")}, {seconds(3600), seconds(30), seconds(60), seconds(3)});
  rig.env.pipe.emplace();
  ASSERT_TRUE(rig.env.pipe->ok);
  rig.watching.refresh();
  for (int n = 0; n < 100'000; ++n) rig.env.change();

  rig.enable();
  rig.stepAt(seconds(0));
  EXPECT_EQ(rig.watching.dueIn(), 60'000);
  rig.env.time = rig.start + seconds(10);
  rig.env.change();
  rig.watching.changed();
  EXPECT_EQ(rig.watching.dueIn(), 3'000) << "the notice was not heard";

  // Released, it is cancelled; asked for again with the next snapshot.
  ASSERT_EQ(answer(rig.service, std::string(protocol::kRestore)), protocol::kOk);
  rig.watching.refresh();
  EXPECT_FALSE(rig.env.registered);
  rig.enable();
  EXPECT_TRUE(rig.env.registered);
}

TEST(WatchIdle, NothingHeldMeansNoCallAtAll) {
  Rig rig({manual("Wi-Fi")});
  rig.watching.refresh();
  EXPECT_EQ(rig.watching.dueIn(), -1);
  EXPECT_EQ(rig.watching.changeFd(), -1);
  rig.env.notice = true;
  rig.watching.changed();
  for (int at = 0; at <= 3600; at += 5) rig.stepAt(seconds(at));
  EXPECT_TRUE(rig.env.probed.empty());
  EXPECT_TRUE(rig.tool.runs().empty());

  // Once held, it looks; after a restore, no longer.
  rig.enable();
  EXPECT_EQ(rig.watching.changeFd(), rig.env.fd);
  EXPECT_EQ(rig.watching.dueIn(), 0);
  ASSERT_EQ(answer(rig.service, std::string(protocol::kRestore)), protocol::kOk);
  rig.watching.refresh();
  const std::size_t runs = rig.tool.runs().size();
  for (int at = 0; at <= 3600; at += 5) rig.stepAt(seconds(at));
  EXPECT_EQ(rig.watching.dueIn(), -1);
  EXPECT_EQ(rig.watching.changeFd(), -1);
  EXPECT_TRUE(rig.env.probed.empty());
  EXPECT_EQ(rig.tool.runs().size(), runs);
}

}  // namespace
}  // namespace corvane
