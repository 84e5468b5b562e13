// Random sequences against a model: requests, tool faults, kills and
// restarts of the helper, and the user changing settings while nothing is
// held, drawn from a seeded generator. A small model knows the user's own
// settings; after every step the helper must agree with it.
//
//   CORVANE_RANDOM_STEPS  number of steps (default 200)
//   CORVANE_RANDOM_SEED   seed to repeat a run (default: a fresh one, printed)

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e/client.h"
#include "e2e/files.h"
#include "e2e/killing.h"
#include "e2e/machine.h"
#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using nlohmann::json;

constexpr std::uint64_t kDefaultSteps = 200;

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::stoull(text) : fallback;
}

const std::vector<std::string> kServers = {"proxy.corp.example", "10.0.0.1", "cache.local",
                                           "prøxy.example", "fe80::1"};
const std::vector<std::string> kDomains = {"*.corp.example", "169.254/16", "intranet",
                                           "*.local",        "10.0.0.0/8", "ünïcode.example"};
const std::vector<std::string> kPacUrls = {kPacUrl, "http://10.0.0.1/wpad.dat",
                                           "file:///Library/proxy.pac"};
const std::vector<std::string> kGarbage = {"Status",   "ENABLE", "enable now", " \n",
                                           "restore!", "statu",  "énable",     "OFF"};

class Sequence {
 public:
  explicit Sequence(std::uint64_t seed) : random_(seed) {}

  void step();
  const std::vector<std::string>& trace() const { return trace_; }

 private:
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

  bool held() const { return exists(sandbox_.snapshotPath()); }
  // Tool runs `word` makes now when nothing goes wrong, measured on a twin of
  // the machine: same settings, same snapshot file.
  std::size_t runsOf(const std::string& word);

  json faultsFor(std::size_t count, std::size_t runs);
  void request(const std::string& word, bool withFaults);
  void killDuring(const std::string& word);
  void restart();
  void changeSettings();
  void serviceAppears();
  void check();

  std::mt19937_64 random_;
  Sandbox sandbox_;
  Sandbox twin_;
  bool twinStarted_ = false;
  json own_;  // the model: the user's own settings, as effective() shows them
  bool started_ = false;
  std::vector<std::string> trace_;
};

std::size_t Sequence::runsOf(const std::string& word) {
  if (!twinStarted_) {
    twin_.writeState(sandbox_.state());
    twinStarted_ = twin_.startServing(kOwner);
    if (!twinStarted_) return 0;
  }
  json state = sandbox_.state();
  state.erase("faults");
  twin_.writeState(state);
  const PathState file = inspect(sandbox_.snapshotPath());
  ::unlink(twin_.snapshotPath().c_str());
  if (file.exists) {
    testing::writeFile(twin_.snapshotPath(), file.content);
    changeMode(twin_.snapshotPath(), 0600);
  }
  const std::size_t done = twin_.calls().size();
  const ClientResult result = corvane::e2e::request(twin_.socketPath(kOwner), kOwner, word);
  EXPECT_EQ(result.reply, "OK\n") << "the twin could not measure " << word;
  return twin_.calls().size() - done;
}

json Sequence::faultsFor(std::size_t count, std::size_t runs) {
  json faults = json::array();
  const std::size_t done = sandbox_.calls().size();
  for (std::size_t i = 0; i < count; ++i) {
    // Within the request, or just past its end.
    const std::size_t run = 1 + below(runs + 1);
    const std::size_t call = done + run;
    std::string& line = trace_.back();
    switch (below(3)) {
      case 0: {
        const std::size_t status = 1 + below(255);
        faults.push_back({{"call", call}, {"action", "exit"}, {"status", status}});
        line += " [run " + std::to_string(run) + " exits " + std::to_string(status) + "]";
        break;
      }
      case 1: {
        const int signal = pick<int>({SIGKILL, SIGSEGV, SIGTERM});
        faults.push_back({{"call", call}, {"action", "signal"}, {"signal", signal}});
        line += " [run " + std::to_string(run) + " dies by signal " + std::to_string(signal) + "]";
        break;
      }
      default:
        // Garbled output can never be taken for the user's settings: a
        // capture query that prints it fails the enable.
        faults.push_back({{"call", call}, {"action", "invalid-utf8"}});
        line += " [run " + std::to_string(run) + " prints invalid UTF-8]";
    }
  }
  return faults;
}

void Sequence::request(const std::string& word, bool withFaults) {
  const json faults = withFaults ? faultsFor(1 + below(2), runsOf(word)) : json::array();
  setFaults(sandbox_, faults);
  const ClientResult result = corvane::e2e::request(sandbox_.socketPath(kOwner), kOwner, word);
  trace_.back() +=
      " -> " +
      (result.reply.empty() ? "(no reply)" : result.reply.substr(0, result.reply.size() - 1));
  setFaults(sandbox_, json::array());

  std::set<std::string> allowed = {"ERR_invalid_action\n"};
  if (word == "status") allowed = {held() ? "ON\n" : "OFF\n"};  // agrees with the file
  if (word == "enable" || word == "restore") {
    allowed = {"OK\n"};
    if (withFaults) allowed.insert("ERR_operation_failed\n");
  }
  EXPECT_TRUE(allowed.count(result.reply)) << result << "\nfaults " << faults.dump();
  // An OK restore has put back what was saved and forgotten it; check()
  // then compares the live settings with the user's own.
  if (word == "restore" && result.reply == "OK\n") {
    EXPECT_FALSE(held());
  }
}

void Sequence::killDuring(const std::string& word) {
  const std::size_t runs = runsOf(word);
  if (runs == 0) return request(word, false);
  const std::size_t k = 1 + below(runs);
  trace_.back() += " killed in run " + std::to_string(k);
  killDuringRun(sandbox_, kOwner, word, k);
  restart();
}

void Sequence::restart() {
  ASSERT_TRUE(sandbox_.startServing(kOwner));
}

void Sequence::changeSettings() {
  json state = sandbox_.state();
  json& service = state["services"][below(2)];
  std::string what = service["name"].get<std::string>() + ": ";
  if (chance(20)) {
    // Automatic configuration: switched, or given another URL (which
    // switches it on, as the tool's own -setautoproxyurl does).
    json autoProxy = service.value("autoProxy", json{{"enabled", false}, {"url", ""}});
    if (chance(50)) {
      autoProxy = {{"enabled", true}, {"url", pick(kPacUrls)}};
    } else {
      autoProxy["enabled"] = !autoProxy["enabled"].get<bool>();
    }
    service["autoProxy"] = autoProxy;
    what += "autoProxy " + autoProxy.dump();
  } else if (chance(15)) {
    service["autoDiscovery"] = !service.value("autoDiscovery", false);
    what += "autoDiscovery " + service["autoDiscovery"].dump();
  } else if (chance(30)) {
    json bypass = json::array();
    for (std::size_t n = below(4); n > 0; --n) bypass.push_back(pick(kDomains));
    service["bypass"] = bypass;
    what += "bypass " + bypass.dump();
  } else {
    const char* kind = pick<const char*>({"web", "secure", "socks"});
    // The tool cannot clear a server, so a proxy that is on always has one.
    const json values = chance(50) ? proxy(true, pick(kServers), 1 + static_cast<int>(below(65535)))
                                   : proxy(false, service[kind].value("server", ""),
                                           service[kind].value("port", 0));
    service[kind] = values;
    what += std::string(kind) + " " + values.dump();
  }
  sandbox_.writeState(state);
  own_ = effective(state);
  trace_.back() += " " + what;
}

// A phone is tethered: a third service appears, with settings of its own,
// whether or not a snapshot is held. A repeat enable, and the daemon's own
// listing, take it in.
void Sequence::serviceAppears() {
  json state = sandbox_.state();
  json phone = state["services"][0];
  phone["name"] = "iPhone USB";
  phone["disabled"] = false;
  for (const char* kind : {"web", "secure", "socks"})
    phone[kind] = proxy(chance(50), pick(kServers), 1 + static_cast<int>(below(65535)));
  state["services"].push_back(phone);
  sandbox_.writeState(state);
  // The others' own settings stay what they were: they may be switched now.
  own_.push_back(effective({{"services", {phone}}})[0]);
  trace_.back() += " " + phone.dump();
}

void Sequence::check() {
  if (!sandbox_.running()) {
    const HelperExit exit = sandbox_.stop();
    ADD_FAILURE() << "the helper died without being killed: status " << exit.status
                  << ", standard error:\n"
                  << exit.err;
    return;
  }
  const PathState file = inspect(sandbox_.snapshotPath());
  if (!file.exists) {
    EXPECT_EQ(effective(sandbox_.state()), own_) << "nothing is held, so the user's own are live";
    return;
  }
  // What is held must be the user's own settings, for every enabled service.
  // A record holds whether the automatic settings were on, not the URL.
  json saved = json::parse(file.content);
  json expected = json::array();
  for (json entry : own_) {
    entry["autoProxy"] = entry["autoProxy"]["enabled"];
    for (const auto& record : saved)
      if (record["name"] == entry["name"]) expected.push_back(entry);
  }
  json heldView = json::array();
  for (const auto& record : saved) {
    // Whether a proxy asked for a password is no live setting the model keeps.
    json settings = record;
    for (const char* kind : {"web", "secure", "socks"}) settings[kind].erase("authenticated");
    json entry = effective({{"services", {settings}}})[0];
    entry["autoProxy"] = record.at("autoProxy");
    entry["autoDiscovery"] = record.at("autoDiscovery");
    heldView.push_back(entry);
  }
  EXPECT_GE(saved.size(), 2u);
  EXPECT_EQ(heldView, expected) << "the snapshot is not the user's own";
}

void Sequence::step() {
  if (!started_) {
    sandbox_.writeState(pacMachine());
    own_ = effective(sandbox_.state());
    restart();
    started_ = true;
  }
  const std::size_t roll = below(100);
  trace_.push_back(std::to_string(trace_.size() + 1) + ":");
  std::string& line = trace_.back();
  if (roll < 12) {
    line += " status";
    request("status", false);
  } else if (roll < 40) {
    line += " enable";
    request("enable", chance(35));
  } else if (roll < 68) {
    line += " restore";
    request("restore", chance(35));
  } else if (roll < 73) {
    const std::string word = pick(kGarbage);
    line += " garbage " + json(word).dump();
    request(word, false);
  } else if (roll < 80) {
    const std::string word = chance(50) ? "enable" : "restore";
    line += " " + word;
    killDuring(word);
  } else if (roll < 84) {
    line += " kill and restart";
    killIdle(sandbox_);
    restart();
  } else if (roll < 88 && sandbox_.state()["services"].size() < 4) {
    line += " a service appears";
    serviceAppears();
  } else {
    if (held()) {
      line += " (settings not changed: a snapshot is held)";
    } else {
      line += " user changes";
      changeSettings();
    }
  }
  check();
}

TEST(RandomSequence, TheUsersOwnSettingsAreNeverLost) {
  const std::uint64_t seed = fromEnvironment("CORVANE_RANDOM_SEED", std::random_device{}());
  const std::uint64_t steps = fromEnvironment("CORVANE_RANDOM_STEPS", kDefaultSteps);
  std::cout << "seed " << seed << ", " << steps << " steps\n";
  RecordProperty("seed", std::to_string(seed));
  Sequence run(seed);
  for (std::uint64_t i = 0; i < steps; ++i) {
    run.step();
    if ((i + 1) % 500 == 0) std::cout << "step " << i + 1 << " done" << std::endl;
    if (::testing::Test::HasFailure()) {
      std::string trace;
      for (const auto& line : run.trace()) trace += line + "\n";
      FAIL() << "after step " << i + 1 << "; repeat with CORVANE_RANDOM_SEED=" << seed
             << " CORVANE_RANDOM_STEPS=" << i + 1 << "\n"
             << trace;
    }
  }
}

}  // namespace
}  // namespace corvane::e2e
