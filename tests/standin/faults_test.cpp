// Faults from the state file: when they apply and what each one does.

#include <signal.h>

#include <algorithm>
#include <chrono>

#include "fixture.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

constexpr const char* kWifiReport =
    "Enabled: Yes\nServer: proxy.example.com\nPort: 8080\nAuthenticated Proxy Enabled: 0\n";
constexpr const char* kAdminError = "** Error: Command requires admin privileges.\n";

class FaultTest : public StandinTest {
 protected:
  void withFaults(const json& faults) {
    json state = sampleState();
    state["faults"] = faults;
    standin.writeState(state);
  }
  // Whether the web proxy of Wi-Fi is still on as sampleState() has it.
  bool wifiWebOn() { return standin.state()["services"][0]["web"]["enabled"].get<bool>(); }
};

TEST_F(FaultTest, CallNumberCountsTheLinesOfTheLog) {
  withFaults(json::array({{{"call", 2}, {"action", "exit"}}}));
  const ChildResult first = run({"-getwebproxy", "Wi-Fi"});
  const ChildResult second = run({"-getwebproxy", "Wi-Fi"});
  const ChildResult third = run({"-getwebproxy", "Wi-Fi"});
  EXPECT_EQ(first.output, kWifiReport);
  EXPECT_EQ(second.output, kAdminError);
  EXPECT_EQ(second.exitStatus, 14);
  EXPECT_EQ(third.output, kWifiReport);

  // Emptying the log starts the count again.
  standin.clearCalls();
  EXPECT_EQ(run({"-listallnetworkservices"}).exitStatus, 0);
  EXPECT_EQ(run({"-listallnetworkservices"}).exitStatus, 14);
}

TEST_F(FaultTest, MatchIsAPrefixOfWholeArguments) {
  withFaults(json::array({{{"match", json::array({"-setwebproxystate", "Wi-Fi"})},
                           {"action", "exit"},
                           {"output", "denied\n"},
                           {"status", 1}}}));
  const ChildResult denied = run({"-setwebproxystate", "Wi-Fi", "off"});
  EXPECT_EQ(denied.output, "denied\n");
  EXPECT_EQ(denied.exitStatus, 1);
  EXPECT_TRUE(wifiWebOn()) << "a refused call changed the state";

  const std::pair<Args, std::string> passing[] = {
      {{"-setwebproxystate", "Thunderbolt Bridge", "on"}, ""},
      {{"-setwebproxy", "Wi-Fi", "h", "1"}, ""},  // "-setwebproxy" is not a prefix match
      {{"-setwebproxystate", "Wi-Fi "}, "** Error: The parameters were not valid.\n"},
  };
  for (const auto& [args, output] : passing) {
    SCOPED_TRACE(args[0] + " [" + args[1] + "]");
    EXPECT_EQ(run(args).output, output);
  }
  // A prefix longer than the call does not match it.
  withFaults(json::array(
      {{{"match", json::array({"-listallnetworkservices", "x"})}, {"action", "exit"}}}));
  EXPECT_EQ(run({"-listallnetworkservices"}).exitStatus, 0);
}

TEST_F(FaultTest, BothSelectorsMustHoldAndTheFirstFaultWins) {
  withFaults(json::array({
      {{"call", 1}, {"match", json::array({"-getwebproxy"})}, {"action", "raw"}, {"text", "A"}},
      {{"match", json::array({"-getwebproxy"})}, {"action", "raw"}, {"text", "B"}},
      {{"action", "raw"}, {"text", "C"}},  // no selector: every call
  }));
  EXPECT_EQ(run({"-listallnetworkservices"}).output, "C");
  EXPECT_EQ(run({"-getwebproxy", "Wi-Fi"}).output, "B");
  standin.clearCalls();
  EXPECT_EQ(run({"-getwebproxy", "Wi-Fi"}).output, "A");
}

TEST_F(FaultTest, ExitDefaultsToTheAdminRefusalAndChangesNothing) {
  withFaults(json::array({{{"match", json::array({"-setwebproxystate"})}, {"action", "exit"}}}));
  const ChildResult result = run({"-setwebproxystate", "Wi-Fi", "off"});
  EXPECT_EQ(result.output, kAdminError);
  EXPECT_EQ(result.exitStatus, 14);
  EXPECT_TRUE(wifiWebOn());
}

class IgnoredSignal {
 public:
  explicit IgnoredSignal(int signal) : signal_(signal) { old_ = ::signal(signal, SIG_IGN); }
  ~IgnoredSignal() { ::signal(signal_, old_); }

 private:
  int signal_;
  void (*old_)(int);  // sighandler_t is glibc's name only
};

TEST_F(FaultTest, SignalKillsTheToolBeforeItActs) {
  const std::pair<json, int> cases[] = {
      {{{"action", "signal"}}, SIGKILL},
      {{{"action", "signal"}, {"signal", SIGTERM}}, SIGTERM},
  };
  for (const auto& [fault, signal] : cases) {
    SCOPED_TRACE(fault.dump());
    withFaults(json::array({fault}));
    const ChildResult result = run({"-setwebproxystate", "Wi-Fi", "off"});
    EXPECT_EQ(result.signal, signal);
    EXPECT_EQ(result.exitStatus, -1);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(wifiWebOn());
  }
}

TEST_F(FaultTest, SignalStillKillsWhenTheCallerIgnoresIt) {
  // An ignored signal stays ignored across exec; the tool must undo that.
  const IgnoredSignal ignored(SIGUSR1);
  withFaults(json::array({{{"action", "signal"}, {"signal", SIGUSR1}}}));
  EXPECT_EQ(run({"-listallnetworkservices"}).signal, SIGUSR1);
}

TEST_F(FaultTest, FloodPrintsMoreThanAMebibyteOfTextInsteadOfTheCommand) {
  const std::pair<json, std::size_t> cases[] = {
      {{{"action", "flood"}}, 1536u * 1024u},
      {{{"action", "flood"}, {"bytes", 2000001}}, 2000001u},
  };
  for (const auto& [fault, size] : cases) {
    SCOPED_TRACE(fault.dump());
    withFaults(json::array({fault}));
    const ChildResult result = run({"-setwebproxystate", "Wi-Fi", "off"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output.size(), size);
    EXPECT_TRUE(std::all_of(result.output.begin(), result.output.end(),
                            [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }));
    EXPECT_GT(std::count(result.output.begin(), result.output.end(), '\n'), 1000);
    EXPECT_TRUE(wifiWebOn());
  }
}

TEST_F(FaultTest, InvalidUtf8DamagesTheOutputButNotTheCommand) {
  withFaults(json::array({{{"action", "invalid-utf8"}}}));
  const ChildResult reading = run({"-getwebproxy", "Wi-Fi"});
  EXPECT_EQ(reading.exitStatus, 0);
  ASSERT_EQ(std::count(reading.output.begin(), reading.output.end(), '\xFF'), 1);
  std::string repaired = reading.output;
  repaired.erase(repaired.find('\xFF'), 1);
  EXPECT_EQ(repaired, kWifiReport);

  const ChildResult setting = run({"-setwebproxystate", "Wi-Fi", "off"});
  EXPECT_EQ(setting.exitStatus, 0);
  EXPECT_EQ(setting.output, "\xFF");
  EXPECT_FALSE(wifiWebOn());
}

TEST_F(FaultTest, StderrMessageComesFirstAndTheCommandStillRuns) {
  withFaults(json::array({{{"action", "stderr"}}}));
  const ChildResult joined = run({"-getwebproxy", "Wi-Fi"});
  EXPECT_EQ(joined.output, std::string("networksetup: warning\n") + kWifiReport);
  EXPECT_EQ(joined.exitStatus, 0);

  withFaults(json::array({{{"action", "stderr"}, {"message", "late\n"}}}));
  const ChildResult separated =
      run({"-setwebproxystate", "Wi-Fi", "off"}, {.stderrPath = dir / "stderr"});
  EXPECT_EQ(separated.output, "");
  EXPECT_EQ(readFile(dir / "stderr"), "late\n");
  EXPECT_EQ(separated.exitStatus, 0);
  EXPECT_FALSE(wifiWebOn());
}

TEST_F(FaultTest, SleepDelaysTheCommandWithoutChangingIt) {
  withFaults(json::array({{{"action", "sleep"}, {"seconds", 0.3}}}));
  const auto start = std::chrono::steady_clock::now();
  const ChildResult result = run({"-setwebproxystate", "Wi-Fi", "off"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(wifiWebOn());
}

TEST_F(FaultTest, HangPrintsItsTextAndNeverEndsNorActs) {
  withFaults(json::array({{{"action", "hang"}, {"output", "half a report\n"}}}));
  // coreutils' timeout stops it after a second, and then ends with 124.
  const ChildResult result = runChild(
      "/usr/bin/timeout", {"1", Standin::executable(), "-setwebproxystate", "Wi-Fi", "off"});
  EXPECT_EQ(result.exitStatus, 124) << "it ended by itself";
  EXPECT_EQ(result.output, "half a report\n");
  EXPECT_TRUE(wifiWebOn());
}

TEST_F(FaultTest, RawPrintsExactlyItsBytesInsteadOfTheCommand) {
  const std::string bytes("Enabled: \x00\xFF\r\n", 13);
  const std::pair<json, int> cases[] = {
      {{{"action", "raw"}, {"hex", "456e61626c65643a2000FF0D0A"}, {"status", 3}}, 3},
      {{{"action", "raw"}, {"text", "Enabled: \x01\r\n"}}, 0},
  };
  const std::string expected[] = {bytes, "Enabled: \x01\r\n"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first.dump());
    withFaults(json::array({cases[i].first}));
    const ChildResult result = run({"-setwebproxystate", "Wi-Fi", "off"});
    EXPECT_EQ(result.output, expected[i]);
    EXPECT_EQ(result.exitStatus, cases[i].second);
    EXPECT_TRUE(wifiWebOn());
  }
}

}  // namespace
}  // namespace corvane::testing
