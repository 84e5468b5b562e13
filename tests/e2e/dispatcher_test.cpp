// enable / status / restore end to end: the real helper, the stand-in's call
// log, and the snapshot file on disk. The user's own settings must never be
// lost: after any failure they are live again or still in the file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/client.h"
#include "e2e/files.h"
#include "e2e/machine.h"
#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using nlohmann::json;
using Calls = std::vector<std::vector<std::string>>;

// What the first enable must save, byte for byte.
const std::string kSavedSnapshot =
    R"([{"name":"Wi-Fi","web":{"enabled":true,"server":"proxy.corp.example","port":8080,)"
    R"("authenticated":false},)"
    R"("secure":{"enabled":true,"server":"proxy.corp.example","port":8443,"authenticated":false},)"
    R"("socks":{"enabled":false,"server":"","port":0,"authenticated":false},)"
    R"("bypass":["*.corp.example","169.254/16"],)"
    R"("autoProxy":false,"autoDiscovery":false},)"
    R"({"name":"USB 10/100/1000 LAN","web":{"enabled":false,"server":"","port":0,)"
    R"("authenticated":false},)"
    R"("secure":{"enabled":false,"server":"","port":0,"authenticated":false},)"
    R"("socks":{"enabled":false,"server":"","port":0,"authenticated":false},"bypass":[],)"
    R"("autoProxy":false,"autoDiscovery":false}])";

const std::vector<std::string> kListing = {"-listallnetworkservices"};

Calls captureRuns() {
  Calls calls = {kListing};
  for (const auto& name : {kWifi, kLan}) {
    for (const char* query :
         {"-getproxybypassdomains", "-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy",
          "-getautoproxyurl", "-getproxyautodiscovery"})
      calls.push_back({query, name});
  }
  return calls;
}

Calls activationRuns() {
  Calls calls;
  for (const auto& name : {kWifi, kLan}) {
    for (const std::string kind : {"webproxy", "securewebproxy", "socksfirewallproxy"}) {
      calls.push_back({"-set" + kind, name, "127.0.0.1", "7897"});
      calls.push_back({"-set" + kind + "state", name, "on"});
    }
    calls.push_back({"-setproxybypassdomains", name, "localhost", "127.0.0.1", "*.local"});
  }
  return calls;
}

Calls restorationRuns() {
  return {{"-setwebproxy", kWifi, "proxy.corp.example", "8080"},
          {"-setwebproxystate", kWifi, "on"},
          {"-setsecurewebproxy", kWifi, "proxy.corp.example", "8443"},
          {"-setsecurewebproxystate", kWifi, "on"},
          {"-setsocksfirewallproxystate", kWifi, "off"},
          {"-setproxybypassdomains", kWifi, "*.corp.example", "169.254/16"},
          {"-setwebproxystate", kLan, "off"},
          {"-setsecurewebproxystate", kLan, "off"},
          {"-setsocksfirewallproxystate", kLan, "off"},
          {"-setproxybypassdomains", kLan, "Empty"}};
}

Calls join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Every run of a first enable that succeeds.
Calls firstEnableRuns() {
  return join({captureRuns(), {kListing}, {kListing}, activationRuns()});
}

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeState(machine());
    ASSERT_TRUE(sandbox_.startServing(kOwner));
  }

  std::string ask(const std::string& word) {
    const ClientResult result = request(sandbox_.socketPath(kOwner), kOwner, word);
    return result.reply;
  }

  // Makes the k-th tool run from now fail as the real tool does without root.
  void failCall(std::size_t k) {
    json state = sandbox_.state();
    state["faults"] = {{{"call", sandbox_.calls().size() + k}, {"action", "exit"}, {"status", 14}}};
    sandbox_.writeState(state);
  }
  void failCalls(std::vector<std::size_t> ks) {
    json state = sandbox_.state();
    state["faults"] = json::array();
    const std::size_t done = sandbox_.calls().size();
    for (const auto k : ks) state["faults"].push_back({{"call", done + k}, {"action", "exit"}});
    sandbox_.writeState(state);
  }
  void clearFaults() {
    json state = sandbox_.state();
    state.erase("faults");
    sandbox_.writeState(state);
  }

  Calls callsSince(std::size_t from) const {
    const Calls all = sandbox_.calls();
    return Calls(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }

  bool snapshotExists() const { return exists(sandbox_.snapshotPath()); }

  Sandbox sandbox_;
};

TEST_F(Dispatcher, FirstEnableCapturesSavesAndSwitchesInTheSpecifiedRuns) {
  EXPECT_EQ(ask("status"), "OFF\n");
  EXPECT_EQ(ask("enable"), "OK\n");
  EXPECT_EQ(sandbox_.calls(), firstEnableRuns());

  const PathState file = inspect(sandbox_.snapshotPath());
  EXPECT_EQ(file.content, kSavedSnapshot);
  EXPECT_EQ(file.uid, 0u);
  EXPECT_EQ(file.mode, S_IFREG | 0600);
  EXPECT_EQ(permissions(sandbox_.dataDir()), 0700u);
  EXPECT_EQ(ask("status"), "ON\n");

  const json during = sandbox_.state();
  for (const auto& service : during["services"]) {
    if (service.value("disabled", false)) continue;
    for (const char* kind : {"web", "secure", "socks"})
      EXPECT_EQ(service[kind], proxy(true, "127.0.0.1", 7897)) << service["name"];
  }
}

TEST_F(Dispatcher, NoToolRunInheritsADescriptorOfTheHelper) {
  ASSERT_EQ(ask("enable"), "OK\n");
  const auto descriptors = sandbox_.standin().openDescriptors();
  EXPECT_EQ(descriptors.size(), firstEnableRuns().size());
  for (const auto& open : descriptors) EXPECT_EQ(open, std::vector<int>{});
}

TEST_F(Dispatcher, SecondEnableReappliesWithoutCapturingOrRewritingTheFile) {
  ASSERT_EQ(ask("enable"), "OK\n");
  const PathState saved = inspect(sandbox_.snapshotPath());
  const std::size_t before = sandbox_.calls().size();
  EXPECT_EQ(ask("enable"), "OK\n");
  EXPECT_EQ(callsSince(before), join({{kListing}, {kListing}, activationRuns()}));
  EXPECT_EQ(inspect(sandbox_.snapshotPath()), saved) << "same bytes, same inode";
}

TEST_F(Dispatcher, RestoreWritesTheSavedSettingsBackAndForgetsThem) {
  const json before = sandbox_.state();
  ASSERT_EQ(ask("enable"), "OK\n");
  const std::size_t done = sandbox_.calls().size();
  EXPECT_EQ(ask("restore"), "OK\n");
  EXPECT_EQ(callsSince(done), join({{kListing}, {kListing}, restorationRuns()}));
  EXPECT_FALSE(snapshotExists());
  EXPECT_EQ(ask("status"), "OFF\n");
  EXPECT_EQ(effective(sandbox_.state()), effective(before));
  // Kinds with a server of their own get it back exactly; one without keeps
  // the local address, switched off, as the tool cannot clear a server.
  const json wifi = sandbox_.state()["services"][0];
  EXPECT_EQ(wifi["web"], before["services"][0]["web"]);
  EXPECT_EQ(wifi["secure"], before["services"][0]["secure"]);
  EXPECT_EQ(wifi["socks"], proxy(false, "127.0.0.1", 7897));
}

TEST_F(Dispatcher, RestoreWhoseFileCannotBeRemovedFailsAndStaysOn) {
  ASSERT_EQ(ask("enable"), "OK\n");
  // Hold the last restoring run long enough to put a directory where the
  // file is: the settings are then back, but the file cannot be removed.
  json state = sandbox_.state();
  const std::vector<std::string> lastRun = {"-setproxybypassdomains", kLan, "Empty"};
  state["faults"] = {{{"match", lastRun}, {"action", "sleep"}, {"seconds", 1}}};
  sandbox_.writeState(state);
  PendingRequest pending(sandbox_.socketPath(kOwner), kOwner, "restore");
  for (int i = 0; i < 200 && (sandbox_.calls().empty() || sandbox_.calls().back() != lastRun); ++i)
    ::usleep(10'000);
  ASSERT_EQ(sandbox_.calls().back(), lastRun);
  ASSERT_EQ(::unlink(sandbox_.snapshotPath().c_str()), 0);
  makeDirectory(sandbox_.snapshotPath(), 0700);

  EXPECT_EQ(pending.finish().reply, "ERR_operation_failed\n");
  EXPECT_EQ(ask("status"), "ON\n");
}

TEST_F(Dispatcher, RestoreWithNothingHeldRunsNothing) {
  EXPECT_EQ(ask("restore"), "OK\n");
  EXPECT_TRUE(sandbox_.calls().empty());
}

TEST_F(Dispatcher, UnknownRequestsTouchNothing) {
  for (const char* word : {"Status", "ENABLE", "enable now", " \n", "restore!"})
    EXPECT_EQ(ask(word), "ERR_invalid_action\n") << word;
  EXPECT_TRUE(sandbox_.calls().empty());
  EXPECT_FALSE(snapshotExists());
}

TEST_F(Dispatcher, RestartBetweenEnableAndRestoreLosesNothing) {
  const json before = sandbox_.state();
  ASSERT_EQ(ask("enable"), "OK\n");
  sandbox_.stop();
  ASSERT_TRUE(sandbox_.startServing(kOwner));
  EXPECT_EQ(ask("status"), "ON\n");
  EXPECT_EQ(ask("restore"), "OK\n");
  EXPECT_EQ(effective(sandbox_.state()), effective(before));
  EXPECT_EQ(ask("status"), "OFF\n");
}

Calls firstN(const Calls& calls, std::size_t n) {
  return Calls(calls.begin(),
               calls.begin() + static_cast<std::ptrdiff_t>(std::min(n, calls.size())));
}

// A first enable with each of its runs failing in turn (capture, save's
// listing, activation's listing, the setting runs): the user's settings are
// live again and no file is left, every time.
TEST_F(Dispatcher, FirstEnableFailingAtEveryRunLeavesTheUsersSettingsLiveAndNoFile) {
  const json before = effective(sandbox_.state());
  const Calls runs = join({captureRuns(), {kListing}, {kListing}, activationRuns()});
  const std::size_t capturedAndSaved = captureRuns().size() + 1;
  for (std::size_t k = 1; k <= runs.size(); ++k) {
    SCOPED_TRACE("run " + std::to_string(k) + " of " + std::to_string(runs.size()) + " fails");
    // The machine afresh: the tool cannot clear a server that an earlier
    // round's switch set, and the expected runs are those of this machine.
    sandbox_.writeState(machine());
    const std::size_t done = sandbox_.calls().size();
    failCall(k);
    EXPECT_EQ(ask("enable"), "ERR_operation_failed\n");
    clearFaults();
    const Calls calls = callsSince(done);
    EXPECT_EQ(firstN(calls, k), firstN(runs, k));
    if (k <= capturedAndSaved) {
      EXPECT_EQ(calls.size(), k) << "nothing was switched, so nothing is undone";
    } else {
      // Rolled back with the same snapshot; the file the request made is gone.
      EXPECT_EQ(Calls(calls.begin() + static_cast<std::ptrdiff_t>(std::min(k, calls.size())),
                      calls.end()),
                join({{kListing}, restorationRuns()}));
    }
    EXPECT_FALSE(snapshotExists());
    EXPECT_EQ(ask("status"), "OFF\n");
    EXPECT_EQ(effective(sandbox_.state()), before);
    if (HasFailure()) return;
  }
}

// Switching fails at run k and the roll-back fails too: the file must stay,
// and a later restore brings the settings back.
class FailingEnableAndRollBack : public Dispatcher,
                                 public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FailingEnableAndRollBack, KeepsTheFileForALaterRestore) {
  const json before = sandbox_.state();
  const std::size_t k = GetParam();
  failCalls({k, k + 1 + GetParam() % 3});  // the roll-back's listing or one of its first runs
  EXPECT_EQ(ask("enable"), "ERR_operation_failed\n");
  EXPECT_TRUE(snapshotExists());
  EXPECT_EQ(inspect(sandbox_.snapshotPath()).content, kSavedSnapshot);
  EXPECT_EQ(ask("status"), "ON\n");
  clearFaults();
  EXPECT_EQ(ask("restore"), "OK\n");
  EXPECT_EQ(effective(sandbox_.state()), effective(before));
}

// The first and second setting runs, one in the middle and the last.
INSTANTIATE_TEST_SUITE_P(SomeRuns, FailingEnableAndRollBack, ::testing::Values(15, 16, 22, 29));

// A held snapshot whose re-enable fails at each of its runs in turn (load's
// listing, activation's listing, the setting runs): the file stays byte for
// byte, and a restore then brings the user's settings back.
TEST_F(Dispatcher, RepeatedEnableFailingAtEveryRunKeepsTheFileByteForByte) {
  const json before = effective(sandbox_.state());
  const std::size_t runs = join({{kListing}, {kListing}, activationRuns()}).size();
  for (std::size_t k = 1; k <= runs; ++k) {
    SCOPED_TRACE("run " + std::to_string(k) + " of " + std::to_string(runs) + " fails");
    sandbox_.writeState(machine());  // afresh, as above
    ASSERT_EQ(ask("enable"), "OK\n");
    const PathState saved = inspect(sandbox_.snapshotPath());
    failCall(k);
    EXPECT_EQ(ask("enable"), "ERR_operation_failed\n");
    EXPECT_EQ(inspect(sandbox_.snapshotPath()), saved);
    clearFaults();
    EXPECT_EQ(ask("restore"), "OK\n");
    EXPECT_EQ(effective(sandbox_.state()), before);
    if (HasFailure()) return;
  }
}

// A restore failing at each of its runs in turn (load's listing, the
// restoration's listing, the setting runs): it stops at the failure, the file
// stays, and the request can be repeated.
TEST_F(Dispatcher, RestoreFailingAtEveryRunKeepsTheFileSoItCanBeRepeated) {
  const json before = effective(sandbox_.state());
  const Calls runs = join({{kListing}, {kListing}, restorationRuns()});
  for (std::size_t k = 1; k <= runs.size(); ++k) {
    SCOPED_TRACE("run " + std::to_string(k) + " of " + std::to_string(runs.size()) + " fails");
    // The machine afresh: the tool cannot clear a server that an earlier
    // round's switch set, and the expected runs are those of this machine.
    sandbox_.writeState(machine());
    ASSERT_EQ(ask("enable"), "OK\n");
    const PathState saved = inspect(sandbox_.snapshotPath());
    const std::size_t done = sandbox_.calls().size();
    failCall(k);
    EXPECT_EQ(ask("restore"), "ERR_operation_failed\n");
    EXPECT_EQ(callsSince(done), firstN(runs, k)) << "stops at the first failure";
    EXPECT_EQ(inspect(sandbox_.snapshotPath()), saved);
    EXPECT_EQ(ask("status"), "ON\n");
    clearFaults();
    EXPECT_EQ(ask("restore"), "OK\n");
    EXPECT_FALSE(snapshotExists());
    EXPECT_EQ(effective(sandbox_.state()), before);
    if (HasFailure()) return;
  }
}

// A snapshot file the helper must not trust: both enable and restore fail,
// no setting is made, and the file is left exactly as it is. One row for each
// layer that refuses (the file's checks, including a symbolic link that the
// status check follows; the JSON reader; the validation against the live
// services); each layer's own cases are tested with it.
struct Tampering {
  const char* name;
  void (*apply)(Sandbox&);
};

class RefusedSnapshotFile : public Dispatcher, public ::testing::WithParamInterface<Tampering> {};

TEST_P(RefusedSnapshotFile, FailsBothRequestsAndLeavesTheFileAlone) {
  ASSERT_EQ(ask("enable"), "OK\n");
  GetParam().apply(sandbox_);
  const PathState tampered = inspect(sandbox_.snapshotPath());
  const json during = sandbox_.state();
  const std::size_t done = sandbox_.calls().size();
  EXPECT_EQ(ask("restore"), "ERR_operation_failed\n");
  EXPECT_EQ(ask("enable"), "ERR_operation_failed\n");
  for (const auto& call : callsSince(done)) EXPECT_EQ(call, kListing) << "no setting may be made";
  EXPECT_EQ(inspect(sandbox_.snapshotPath()), tampered);
  EXPECT_EQ(sandbox_.state(), during);
  EXPECT_EQ(ask("status"), "ON\n");
}

void rewrite(Sandbox& sandbox, const std::string& content) {
  testing::writeFile(sandbox.snapshotPath(), content);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSnapshotFile,
    ::testing::Values(Tampering{"OwnedByTheUser",
                                [](Sandbox& s) {
                                  ASSERT_EQ(::chown(s.snapshotPath().c_str(), kOwner, 0), 0);
                                }},
                      Tampering{"SymbolicLinkToAGoodCopy",
                                [](Sandbox& s) {
                                  // Relative, so that it resolves inside the sandbox too.
                                  const std::string copy = s.dataDir() + "/copy.json";
                                  ASSERT_EQ(::rename(s.snapshotPath().c_str(), copy.c_str()), 0);
                                  makeSymlink("copy.json", s.snapshotPath());
                                }},
                      Tampering{"NotJson", [](Sandbox& s) { rewrite(s, "{not json"); }},
                      Tampering{"ServiceGoneSinceCapture",
                                [](Sandbox& s) {
                                  json state = s.state();
                                  state["services"].erase(1);
                                  s.writeState(state);
                                }}),
    [](const ::testing::TestParamInfo<Tampering>& info) { return std::string(info.param.name); });

TEST_F(Dispatcher, EnableRefusesSettingsTooLargeToRestoreAndSwitchesNothing) {
  // Every limit holds (255 characters, each one 4-byte letter), but the
  // snapshot's JSON would be larger than the helper could ever load back, so
  // it must be neither saved nor acted on.
  std::string domain;
  for (int i = 0; i < 255; ++i) domain += "\xF0\x9D\x94\xB8";  // U+1D538
  json services = json::array();
  for (int i = 0; i < 8; ++i) {
    services.push_back({{"name", "Service " + std::to_string(i)},
                        {"bypass", std::vector<std::string>(128, domain)}});
  }
  sandbox_.writeState({{"services", services}});
  const json before = sandbox_.state();
  const ClientResult result =
      request(sandbox_.socketPath(kOwner), kOwner, "enable", {.timeout = std::chrono::seconds(60)});
  EXPECT_EQ(result.reply, "ERR_operation_failed\n");
  EXPECT_FALSE(snapshotExists());
  EXPECT_EQ(sandbox_.state(), before);
  for (const auto& call : sandbox_.calls())
    EXPECT_TRUE(call[0].starts_with("-get") || call == kListing) << "no setting may be made";
}

TEST_F(Dispatcher, LargestAcceptedFileIsLoaded) {
  const json before = sandbox_.state();
  ASSERT_EQ(ask("enable"), "OK\n");
  rewrite(sandbox_, kSavedSnapshot + std::string(999'999 - kSavedSnapshot.size(), ' '));
  EXPECT_EQ(ask("restore"), "OK\n");
  EXPECT_EQ(effective(sandbox_.state()), effective(before));
}

}  // namespace
}  // namespace corvane::e2e
