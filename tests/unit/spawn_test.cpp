#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/decimal.h"
#include "platform/socket.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Far beyond any run of these tests: only the rows about the limit reach it.
constexpr std::chrono::milliseconds kLimit = 60s;

// Runs a shell snippet, which must exit with 0, and returns what it printed;
// the snippet's own arguments follow.
std::string shell(const std::string& script, const Args& extra = {}) {
  Args args = {"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  const ChildRun run = runChild("/bin/sh", args, kLimit);
  EXPECT_TRUE(exitedWithZero(run.status)) << script << " " << describeEnd(run.status);
  return run.output;
}

TEST(Spawn, ReturnsOutputUntrimmedAndEmptyForSilence) {
  EXPECT_EQ(shell("printf 'Wi-Fi\\n'"), "Wi-Fi\n");
  EXPECT_EQ(shell("true"), "");
}

TEST(Spawn, CollectsOutputFarLargerThanThePipeBuffer) {
  const std::string out = shell("head -c 3000000 /dev/zero | tr '\\0' x; printf end");
  ASSERT_EQ(out.size(), 3000003u);
  EXPECT_EQ(out.substr(out.size() - 4), "xend");
}

TEST(Spawn, JoinsStandardErrorWithStandardOutputInArrivalOrder) {
  EXPECT_EQ(shell("printf 'one\\n'; printf 'two\\n' >&2; printf 'three\\n'"), "one\ntwo\nthree\n");
}

TEST(Spawn, PassesEveryArgumentUnchangedAndUnsplit) {
  const Args tricky = {"Wi-Fi 2", "\"quoted\"", "'single'", "-setwebproxy", "a\\b",
                       "$HOME",   "*",          "",         "  edge  ",     "USB 10/100/1000 LAN"};
  std::string expected;
  for (const auto& arg : tricky) expected += "[" + arg + "]";
  EXPECT_EQ(shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done", tricky), expected);
}

TEST(Spawn, LeaksNoDescriptorIntoTheChild) {
  testing::TempDir dir;
  testing::Standin standin(dir.path());
  standin.writeState({{"services", {testing::serviceState("Wi-Fi")}}});

  // The descriptors the helper holds while serving: a listening socket, a
  // client connection and its peer.
  UniqueFd listener = streamSocket();
  sockaddr_un address;
  socklen_t length;
  ASSERT_TRUE(unixAddress(dir / "s.sock", address, length));
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  UniqueFd client = streamSocket();
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  UniqueFd connection = acceptConnection(listener.get());
  ASSERT_TRUE(connection.valid());

  for (const int fd : {listener.get(), client.get(), connection.get()})
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd << " would leak";
  // Even a descriptor this process holds without close-on-exec stays out.
  UniqueFd inherited(::dup(connection.get()));
  ASSERT_EQ(::fcntl(inherited.get(), F_GETFD) & FD_CLOEXEC, 0);

  runChild(testing::Standin::executable(), {"-listallnetworkservices"}, kLimit);
  const auto descriptors = standin.openDescriptors();
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_TRUE(descriptors[0].empty()) << "the child saw descriptor " << descriptors[0].front();
}

// The process IDs a run printed, one a line.
std::vector<pid_t> printedPids(const std::string& output) {
  std::vector<pid_t> pids;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    const auto pid = parseDecimal(output.substr(at, end - at));
    if (pid && *pid > 0) pids.push_back(static_cast<pid_t>(*pid));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return pids;
}

// Whether `pid` has ended within a few seconds: gone, or, where /proc shows
// it, a zombie that whoever adopted it has yet to reap.
bool endedSoon(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const std::size_t state = stat.rfind(") ");
    if (state != std::string::npos && stat.compare(state + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Spawn, StartsTheChildInAProcessGroupOfItsOwn) {
  // perl, on Debian and macOS alike, runs in the shell's group.
  const std::string out = shell("echo $$; perl -e 'print getpgrp(), \"\\n\"'");
  const std::vector<pid_t> ids = printedPids(out);
  ASSERT_EQ(ids.size(), 2u) << out;
  EXPECT_EQ(ids[0], ids[1]) << "the child leads its own group";
  EXPECT_NE(ids[1], ::getpgrp());
}

struct Overrun {
  const char* name;
  std::string script;  // prints the process IDs that must be gone afterwards
};

class TimeLimit : public ::testing::TestWithParam<Overrun> {};

// Each holds the run past its limit in another way; the run comes back timed
// out soon after the limit, killed, and every process of its group gone.
TEST_P(TimeLimit, KillsTheRunWithItsGroupAndComesBack) {
  // Long enough for a shell on a loaded machine to print its process IDs.
  constexpr auto limit = 2s;
  const auto start = std::chrono::steady_clock::now();
  const ChildRun run = runChild("/bin/sh", {"-c", GetParam().script}, limit);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(run.timedOut);
  EXPECT_GE(took, limit);
  EXPECT_LT(took, 20s) << "the run outlived its limit by far";
  const std::vector<pid_t> pids = printedPids(run.output);
  ASSERT_FALSE(pids.empty()) << "what came before the limit is kept: " << run.output;
  for (const pid_t pid : pids) EXPECT_TRUE(endedSoon(pid)) << "process " << pid << " lives on";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeLimit,
    ::testing::Values(
        Overrun{"AChildThatHangs", "echo $$; exec sleep 1000"},
        Overrun{"AChildThatEndsLeavingAGrandchildOnThePipe", "sleep 1000 & echo $!; exit 0"},
        Overrun{"AChildThatClosesItsOutputAndHangs", "echo $$; exec >&- 2>&-; exec sleep 1000"},
        Overrun{"AChildThatIgnoresTheStopSignal", "trap '' TERM; echo $$; sleep 1000"}),
    [](const ::testing::TestParamInfo<Overrun>& info) { return std::string(info.param.name); });

TEST(Spawn, ComesBackAtTheLimitEvenWhenAGrandchildLeftTheGroupWithThePipe) {
  // Out of the group's reach, the grandchild keeps the pipe open: the run
  // ends at its limit all the same, and this test ends the grandchild.
  const ChildRun run =
      runChild("/bin/sh", {"-c", "perl -e 'setpgrp(0, 0); sleep 1000' & echo $!; exit 0"}, 2s);
  EXPECT_TRUE(run.timedOut);
  const std::vector<pid_t> pids = printedPids(run.output);
  ASSERT_EQ(pids.size(), 1u) << run.output;
  EXPECT_EQ(::kill(pids[0], SIGKILL), 0) << "the grandchild was out of the group's reach";
}

TEST(Spawn, ARunWithinItsLimitIsNotTimedOut) {
  const ChildRun run = runChild("/bin/sh", {"-c", "sleep 0.2; echo done"}, 10s);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(exitedWithZero(run.status)) << describeEnd(run.status);
  EXPECT_EQ(run.output, "done\n");
}

}  // namespace
}  // namespace corvane::platform
