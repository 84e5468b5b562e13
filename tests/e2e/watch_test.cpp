// The daemon's own watch while the local proxy is on: it gives the user's
// settings back when a stranger holds 127.0.0.1:7897, or nobody does for
// longer than the grace; and the lock that lets one daemon, or one
// administrator's restore, run at a time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ctl.h"
#include "e2e/expect.h"
#include "e2e/files.h"
#include "e2e/net_listener.h"
#include "e2e/own_settings.h"
#include "e2e/sandbox.h"
#include "platform/fd.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kInterval = 1s;
constexpr auto kGrace = 3s;

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    start({"--watch-interval", std::to_string(kInterval.count()), "--watch-grace",
           std::to_string(kGrace.count())});
  }

  void start(const std::vector<std::string>& times) {
    sandbox_.writeState({{"services", kUsersOwn}});
    ASSERT_TRUE(sandbox_.startServing(kOwner, times));
    ASSERT_EQ(ctl(sandbox_, kOwner, {"enable"}).out, "OK\n");
  }

  bool held() const { return exists(sandbox_.snapshotPath()); }

  // Whether the snapshot is gone within `limit`.
  bool givenBackWithin(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!held()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return !held();
  }

  // The settings are the user's own, and the daemon said why, in its log
  // and to the administrator's check.
  void expectGivenBack(const std::string& reason) {
    EXPECT_EQ(sandbox_.state()["services"], kUsersOwn) << "the user's own settings, exactly";
    // The daemon notes its action just after the snapshot is gone.
    const std::string note = sandbox_.dataDir() + "/last-watch-event";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!exists(note) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    const std::string line = "gave the user's own proxy settings back: " + reason;
    // The user's next status says so, once asked for nothing since.
    const Outcome status = ctl(sandbox_, kOwner, {"status"});
    EXPECT_EQ(status.out, "OFF\n");
    EXPECT_TRUE(status.err.starts_with("corvane-proxyctl: since your last request: "))
        << status.err;
    EXPECT_NE(status.err.find(line), std::string::npos) << status.err;
    const HelperExit exit = sandbox_.stop();
    EXPECT_NE(exit.err.find(line), std::string::npos) << exit.err;
    const HelperExit check = sandbox_.runOnce({"--check", "--owner", std::to_string(kOwner)});
    EXPECT_NE(check.out.find("last automatic action: "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(line), std::string::npos) << check.out;
  }

  Sandbox sandbox_;
};

struct Holding {
  const char* name;
  // Arranges the endpoint; returns what must stay alive meanwhile.
  std::function<std::vector<std::unique_ptr<NetListener>>(const Sandbox&)> arrange;

  friend void PrintTo(const Holding& row, std::ostream* out) { *out << row.name; }
};

std::vector<std::unique_ptr<NetListener>> one(const Sandbox& sandbox, uid_t uid,
                                              const std::string& address) {
  std::vector<std::unique_ptr<NetListener>> held;
  held.push_back(std::make_unique<NetListener>(sandbox, uid, address));
  return held;
}

// One listener at 127.0.0.1 with more options.
std::vector<std::unique_ptr<NetListener>> oneWith(const Sandbox& sandbox, uid_t uid,
                                                  const std::vector<std::string>& more) {
  std::vector<std::unique_ptr<NetListener>> held;
  held.push_back(std::make_unique<NetListener>(sandbox, uid, "127.0.0.1", false, more));
  return held;
}

// Connections of the served user's programs to 127.0.0.1:7897, kept open as
// a browser keeps its connections to the proxy; closed when destroyed.
class OwnersConnections {
 public:
  OwnersConnections(const Sandbox& sandbox, int count) {
    std::string opens;
    for (int fd = 3; fd < 3 + count; ++fd)
      opens += " " + std::to_string(fd) + "<>/dev/tcp/127.0.0.1/7897";
    std::vector<std::string> words = {
        "/usr/bin/nsenter",
        "--net=/proc/" + std::to_string(sandbox.helperPid()) + "/ns/net",
        "/usr/bin/setpriv",
        "--reuid",
        std::to_string(kOwner),
        "--regid",
        std::to_string(kOwner),
        "--clear-groups",
        "--",
        "/usr/bin/bash",
        "-c",
        "exec" + opens + " && exec sleep 600"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start the owner's connections: " << std::strerror(error);
    }
  }
  OwnersConnections(const OwnersConnections&) = delete;
  OwnersConnections& operator=(const OwnersConnections&) = delete;
  ~OwnersConnections() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  pid_t pid_ = -1;
};

class KeptOn : public Watch, public ::testing::WithParamInterface<Holding> {};

// The listener serves the served user's connections meanwhile, as a proxy
// in use does, before it stops.
TEST_P(KeptOn, StaysOnPastTheGrace) {
  const auto alive = GetParam().arrange(sandbox_);
  const OwnersConnections traffic(sandbox_, 3);
  std::this_thread::sleep_for(kGrace + 3 * kInterval);
  EXPECT_TRUE(held());
  EXPECT_EQ(ctl(sandbox_, kOwner, {"status"}).out, "ON\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptOn,
    ::testing::Values(Holding{"OwnersListenerOnLoopback",
                              [](const Sandbox& s) { return one(s, kOwner, "127.0.0.1"); }},
                      Holding{"OwnersListenerOnTheWildcard",
                              [](const Sandbox& s) { return one(s, kOwner, "0.0.0.0"); }},
                      Holding{"RootsListener",
                              [](const Sandbox& s) { return one(s, 0, "127.0.0.1"); }},
                      // A packaged proxy that root starts and that drops to its own
                      // system account, or keeps a root master and forks workers that do.
                      Holding{"ASystemAccountsListener",
                              [](const Sandbox& s) { return one(s, 102, "127.0.0.1"); }},
                      Holding{"RootMasterWithSystemAccountWorkers",
                              [](const Sandbox& s) {
                                return oneWith(s, 0, {"--workers", "102,102"});
                              }},
                      Holding{"OwnerOnLoopbackBesideAStrangersV6OnlyWildcard",
                              [](const Sandbox& s) {
                                auto held = one(s, kOwner, "127.0.0.1");
                                held.push_back(
                                    std::make_unique<NetListener>(s, kStranger, "::", true));
                                return held;
                              }}),
    [](const ::testing::TestParamInfo<Holding>& info) { return std::string(info.param.name); });

TEST_F(Watch, AProxyThatRestartsWithinTheGraceKeepsItOn) {
  auto proxy = std::make_unique<NetListener>(sandbox_, kOwner, "127.0.0.1");
  std::this_thread::sleep_for(kInterval);
  proxy->stop();
  std::this_thread::sleep_for(kGrace - kInterval);
  proxy = std::make_unique<NetListener>(sandbox_, kOwner, "127.0.0.1");
  std::this_thread::sleep_for(kGrace + 2 * kInterval);
  EXPECT_TRUE(held());
}

TEST_F(Watch, NobodyListeningIsBorneForTheGraceThenGivenBack) {
  std::this_thread::sleep_for(kGrace / 2);
  EXPECT_TRUE(held()) << "given back before the grace ended";
  EXPECT_TRUE(givenBackWithin(kGrace + 3 * kInterval));
  expectGivenBack("nothing has listened at 127.0.0.1:7897 for ");
}

class GivenBackAtOnce : public Watch, public ::testing::WithParamInterface<Holding> {};

TEST_P(GivenBackAtOnce, WithinOneLook) {
  const auto alive = GetParam().arrange(sandbox_);
  EXPECT_TRUE(givenBackWithin(2 * kInterval + 1s));
  expectGivenBack(
      "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501");
}

INSTANTIATE_TEST_SUITE_P(
    Table, GivenBackAtOnce,
    ::testing::Values(Holding{"AStrangersListener",
                              [](const Sandbox& s) { return one(s, kStranger, "127.0.0.1"); }},
                      // Root's listener, but a stranger's worker takes the connections.
                      Holding{"RootMasterWithAStrangersWorker",
                              [](const Sandbox& s) {
                                return oneWith(s, 0, {"--workers", "502"});
                              }}),
    [](const ::testing::TestParamInfo<Holding>& info) { return std::string(info.param.name); });

// The client reads the reply to its end: the daemon closes the connection
// before its watch looks, so an enable is not held up by what that look
// sets off (here a give-back whose first setting run takes 4 s).
TEST(WatchAfterARequest, TheEnableIsAnsweredBeforeTheFirstLookActs) {
  Sandbox sandbox;
  nlohmann::json state = {{"services", kUsersOwn}};
  // Only the give-back writes the user's own server.
  state["faults"] = {{{"match", {"-setwebproxy", "Wi-Fi", "proxy.corp.example"}},
                      {"action", "sleep"},
                      {"seconds", 4}}};
  sandbox.writeState(state);
  ASSERT_TRUE(sandbox.startServing(kOwner));
  const NetListener stranger(sandbox, kStranger, "127.0.0.1");
  ASSERT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  EXPECT_TRUE(exists(sandbox.snapshotPath())) << "the enable waited for the watch's give-back";
  // The give-back goes on, and brings the user's settings back.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (exists(sandbox.snapshotPath()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(exists(sandbox.snapshotPath()));
  EXPECT_EQ(sandbox.state()["services"], kUsersOwn);
}

// At the daemon's own times (a look every 5 s, 30 s of grace, looks every
// 250 ms while unserved).
class WatchAtDefaultTimes : public Watch {
 protected:
  void SetUp() override { start({}); }

  // The snapshot goes, given back, less than `bound` after `since` (a hang is
  // bounded at 45 s), and the daemon names the stranger.
  void expectGivenBackWithin(std::chrono::steady_clock::time_point since,
                             std::chrono::seconds bound) {
    while (held() && std::chrono::steady_clock::now() < since + 45s)
      std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(held()) << "still held after 45 s";
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - since);
    std::printf("given back %lld ms after the stranger listened\n",
                static_cast<long long>(after.count()));
    EXPECT_LT(after, bound);
    expectGivenBack(
        "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501");
  }
};

// How long a stranger had the traffic. The claims are 1 s and a few seconds;
// the bounds add room for a loaded machine (two tests a core, each give-back
// a dozen tool runs), and stay well below what the watch did before: up to 5 s
// (one look) and more than 30 s (the grace).
constexpr auto kWithinASecond = 3s;
constexpr auto kWithinAFewSeconds = 8s;

// A stranger that hides from a watch that sends nothing: its listener never
// hands the watch's connection to a process, or drops it at once. The
// listener is named all the same, and it is a stranger's.
struct Hiding {
  const char* name;
  std::vector<std::string> options;
  friend void PrintTo(const Hiding& row, std::ostream* out) { *out << row.name; }
};

class HiddenStranger : public WatchAtDefaultTimes, public ::testing::WithParamInterface<Hiding> {};

TEST_P(HiddenStranger, IsGivenBackWithinAFewSeconds) {
  const NetListener stranger(sandbox_, kStranger, "127.0.0.1", false, GetParam().options);
  expectGivenBackWithin(std::chrono::steady_clock::now(), kWithinAFewSeconds);
}

INSTANTIATE_TEST_SUITE_P(Table, HiddenStranger,
                         ::testing::Values(
                             // Real clients speak first and are served; the watch's connection
                             // never reaches accept.
                             Hiding{"DefersAccepting", {"--defer"}},
                             // Behind many other sockets: a look that read the whole table once
                             // found the closed connection as root's.
                             Hiding{"ClosesEachConnectionAtOnce", {"--drop", "--idle", "10000"}},
                             Hiding{"ResetsEachConnection", {"--reset"}}),
                         [](const ::testing::TestParamInfo<Hiding>& info) {
                           return std::string(info.param.name);
                         });

// The served user's proxy stops just after a look, and a stranger binds the
// port at once: the end of the proxy's process wakes the watch, which then
// looks often until someone serves the endpoint.
TEST_F(WatchAtDefaultTimes, AStrangerWhoBindsAsTheProxyStopsIsGivenBackWithinASecond) {
  auto proxy = std::make_unique<NetListener>(sandbox_, kOwner, "127.0.0.1", false,
                                             std::vector<std::string>{"--tell"});
  // The look that first finds the proxy, then the one a whole interval
  // later: the proxy stops just after it, as far from the next as can be.
  ASSERT_TRUE(proxy->awaitAccepted(15s)) << "the watch never looked";
  ASSERT_TRUE(proxy->awaitAccepted(15s)) << "the watch looked once only";
  proxy->stop();
  const NetListener stranger(sandbox_, kStranger, "127.0.0.1");
  expectGivenBackWithin(std::chrono::steady_clock::now(), kWithinASecond);
}

// The administrator's restore and a daemon never run at once: a daemon
// started while the restore writes finds the lock taken and ends, so it
// cannot switch the proxies on with a snapshot that is about to go.
TEST(DaemonLock, ADaemonStartedDuringTheAdministratorsRestoreEndsWithoutServing) {
  Sandbox sandbox;
  sandbox.writeState({{"services", kUsersOwn}});
  ASSERT_TRUE(sandbox.startServing(kOwner));
  ASSERT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  ASSERT_TRUE(sandbox.signalHelper(SIGTERM));
  ASSERT_TRUE(sandbox.waitExit());

  nlohmann::json state = sandbox.state();
  // Long enough for a daemon to start on a loaded machine while it lasts.
  state["faults"] = {{{"match", {"-setwebproxy", "Wi-Fi"}}, {"action", "sleep"}, {"seconds", 8}}};
  sandbox.writeState(state);
  const std::size_t before = sandbox.calls().size();  // the enable's own runs
  auto restore = std::async(std::launch::async, [&sandbox] {
    return sandbox.runOnce({"--restore", "--owner", std::to_string(kOwner)});
  });
  // Once the restore writes, it holds the lock.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (bool writing = false; !writing && std::chrono::steady_clock::now() < deadline;) {
    const auto calls = sandbox.calls();
    for (std::size_t i = before; i < calls.size(); ++i)
      writing = writing || calls[i][0] == "-setwebproxy";
    std::this_thread::sleep_for(20ms);
  }
  sandbox.start({"--owner", std::to_string(kOwner)});
  const auto daemon = sandbox.waitExit(20s);
  ASSERT_TRUE(daemon) << "a daemon served beside the administrator's restore";
  EXPECT_EQ(daemon->status, 3);

  const HelperExit restored = restore.get();
  EXPECT_EQ(restored.status, 0) << restored.err;
  state = sandbox.state();
  EXPECT_EQ(state["services"], kUsersOwn);
  EXPECT_FALSE(exists(sandbox.snapshotPath()));
}

// A daemon in its start-up window holds the lock before it touches the socket
// path; here the test holds it. A second daemon, and the administrator's
// restore, then end with status 3 and leave everything as it was.
TEST(DaemonLock, WhileTheLockIsHeldNeitherADaemonNorARestoreStarts) {
  Sandbox sandbox;
  sandbox.writeState({{"services", kUsersOwn}});
  makeDirectory(sandbox.libraryDir() + "/Application Support", 0755);
  makeDirectory(sandbox.dataDir(), 0700);
  testing::writeFile(sandbox.snapshotPath(), "[]");
  const std::string lockFile = sandbox.dataDir() + "/daemon.lock";
  const UniqueFd lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(lock.valid());
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
  const auto library = inspectTree(sandbox.libraryDir());

  sandbox.start({"--owner", std::to_string(kOwner)});
  const auto daemon = sandbox.waitExit();
  ASSERT_TRUE(daemon);
  EXPECT_EQ(daemon->status, 3);
  EXPECT_TRUE(inspectTree(sandbox.runDir()).empty()) << "the socket path was touched";
  // Its refusal is recorded for the check, and that is all it wrote.
  const std::string failure = sandbox.dataDir() + "/last-failure";
  EXPECT_NE(testing::readFile(failure).find("start failed: a daemon already serves "
                                            "/var/run/corvane-proxy-501.sock"),
            std::string::npos);
  ASSERT_EQ(::unlink(failure.c_str()), 0);

  const HelperExit restore = sandbox.runOnce({"--restore", "--owner", std::to_string(kOwner)});
  EXPECT_EQ(restore.status, 3);
  EXPECT_NE(restore.err.find("a daemon already serves /var/run/corvane-proxy-501.sock, or "
                             "an administrator's --restore runs"),
            std::string::npos)
      << restore.err;

  const HelperExit check = sandbox.runOnce({"--check", "--owner", std::to_string(kOwner)});
  EXPECT_NE(check.out.find("lock on /Library/Application Support/Corvane: held"), std::string::npos)
      << check.out;
  EXPECT_EQ(inspectTree(sandbox.libraryDir()), library);
  EXPECT_TRUE(sandbox.calls().empty());
}

// The data directory once had a mode that let anyone open it, and another
// user's process did and locked it, for as long as it keeps it open. The
// daemon's lock is a file of root's inside the directory: that process
// stops no daemon.
TEST(DaemonLock, AnotherUsersLockOnTheDataDirectoryStopsNoDaemon) {
  Sandbox sandbox;
  sandbox.writeState({{"services", kUsersOwn}});
  makeDirectory(sandbox.libraryDir() + "/Application Support", 0755);
  makeDirectory(sandbox.dataDir(), 0755);
  const UniqueFd directory(::open(sandbox.dataDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory.valid());
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  const std::string stranger = std::to_string(kStranger);
  const char* argv[] = {"/usr/bin/setpriv",
                        "--reuid",
                        stranger.c_str(),
                        "--regid",
                        stranger.c_str(),
                        "--clear-groups",
                        "--",
                        "/usr/bin/bash",
                        "-c",
                        "flock -x -n 3 && echo locked && exec sleep 600",
                        nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, directory.get(), 3);
  ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  pid_t holder = -1;
  const int error =
      ::posix_spawn(&holder, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  ASSERT_EQ(error, 0) << std::strerror(error);
  const std::unique_ptr<pid_t, void (*)(pid_t*)> killed(&holder, [](pid_t* pid) {
    ::kill(*pid, SIGKILL);
    while (::waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  std::string said;
  char byte;
  while (said.find('\n') == std::string::npos && ::read(readEnd.get(), &byte, 1) == 1) said += byte;
  ASSERT_EQ(said, "locked\n");

  ASSERT_TRUE(sandbox.startServing(kOwner)) << "the daemon did not start";
  EXPECT_EQ(ctl(sandbox, kOwner, {"enable"}).out, "OK\n");
  EXPECT_EQ(ctl(sandbox, kOwner, {"status"}).out, "ON\n");
}

}  // namespace
}  // namespace corvane::e2e
