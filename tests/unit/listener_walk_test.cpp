#include "platform/listener_walk.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/libproc_answer.h"
#include "support/process_table.h"

// The look into the processes (macOS) over a process table of the test's
// own: the walk through every socket, and the cache that checks only the
// sockets that won last time.
namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using Clock = EndpointCache::Clock;

constexpr std::uint16_t kPort = 7897;

using FakeProcess = testing::FakeProcess;
using FakeTable = testing::FakeProcessTable;

DescribedSocket listening(std::vector<unsigned char> address, std::uint64_t generation,
                          std::uint64_t pcb, std::uint16_t port = kPort) {
  DescribedSocket socket;
  socket.listener.address = std::move(address);
  socket.listener.socket = pcb;
  socket.port = port;
  socket.listening = true;
  socket.generation = generation;
  return socket;
}
const std::vector<unsigned char> kLoopback = {127, 0, 0, 1};
const std::vector<unsigned char> kAny = {0, 0, 0, 0};

// A busy machine: the owner's proxy (pid 600) on 0.0.0.0:7897 among many
// processes with many sockets, none of the others listening there.
FakeTable busyMachine() {
  FakeTable fake;
  for (pid_t pid = 100; pid < 160; ++pid) {
    FakeProcess process{static_cast<uid_t>(pid % 3 == 0 ? 0 : 501), {}};
    for (int fd = 3; fd < 40; ++fd) {
      DescribedSocket other = listening(kLoopback, 1000 + fd, pid * 100 + fd, 8000);
      other.listening = fd % 2 == 0;  // connections, and listeners on other ports
      process.sockets[fd] = other;
    }
    fake.table[pid] = process;
  }
  fake.table[600] = {501,
                     {{7, listening(kAny, 1, 60007)}, {9, listening(kLoopback, 2, 60009, 80)}}};
  return fake;
}

TEST(ListenerWalk, FindsEveryListenerOnThePortWithItsProcessAndUser) {
  FakeTable fake = busyMachine();
  fake.table[700] = {502, {{4, listening(kLoopback, 3, 70004)}}};
  DescribedSocket notListening = listening(kLoopback, 4, 70005);
  notListening.listening = false;
  fake.table[700].sockets[5] = notListening;
  std::string why;
  const auto walk = walkListeners(fake, kPort, why);
  ASSERT_TRUE(walk) << why;
  ASSERT_EQ(walk->listeners.size(), 2u);
  EXPECT_EQ(walk->listeners[0].pid, 600);
  EXPECT_EQ(walk->listeners[0].user, 501u);
  EXPECT_EQ(walk->listeners[1].pid, 700);
  EXPECT_EQ(walk->listeners[1].user, 502u);
  EXPECT_EQ(walk->places, (std::vector<SocketPlace>{{600, 7, 1}, {700, 4, 3}}));
  EXPECT_TRUE(walk->complete);
}

// libproc's wrappers return 0 for a failed call and for an empty answer
// alike; only errno, cleared before the call, tells them apart. A stale
// errno (ESRCH or EPERM left by an earlier call) must not turn a process
// without descriptors into one that is gone, or one that cannot be told.
TEST(LibprocAnswer, TellsAnEmptyListFromAFailedCall) {
  struct Case {
    const char* what;
    int returned;
    int error;
    LibprocAnswer answer;
  };
  const Case cases[] = {
      {"descriptors listed", 96, 0, LibprocAnswer::filled},
      {"listed, errno left from before", 96, EPERM, LibprocAnswer::filled},
      {"no descriptors at all", 0, 0, LibprocAnswer::empty},
      {"the process has exited", 0, ESRCH, LibprocAnswer::gone},
      {"another user's, to a caller that is not root", 0, EPERM, LibprocAnswer::hidden},
      {"any other failure", 0, EINVAL, LibprocAnswer::hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(libprocAnswer(c.returned, c.error), c.answer);
  }
}

// A process that holds no descriptor (as the system's table now reports
// it: an empty list) is looked into completely.
TEST(ListenerWalk, AProcessWithoutDescriptorsLeavesTheWalkComplete) {
  FakeTable fake = busyMachine();
  fake.table[800] = {502, {}};
  std::string why;
  const auto walk = walkListeners(fake, kPort, why);
  ASSERT_TRUE(walk) << why;
  EXPECT_TRUE(walk->complete);
  ASSERT_EQ(walk->listeners.size(), 1u);
  EXPECT_EQ(walk->listeners[0].pid, 600);
}

TEST(ListenerWalk, SaysWhenItCouldNotLookEverywhereOrCannotTell) {
  FakeTable fake = busyMachine();
  fake.table[700] = {502, {{4, listening(kLoopback, 3, 70004)}}, false};
  std::string why;
  const auto walk = walkListeners(fake, kPort, why);
  ASSERT_TRUE(walk) << why;
  EXPECT_FALSE(walk->complete);
  EXPECT_EQ(walk->listeners.size(), 1u);

  fake.table[700].lookable = true;
  fake.table[700].userReadable = false;
  EXPECT_FALSE(walkListeners(fake, kPort, why));
  EXPECT_NE(why.find("process 700"), std::string::npos) << why;

  fake.listable = false;
  EXPECT_FALSE(walkListeners(fake, kPort, why));
}

// The cache: a hit, a changed generation, a vanished process, the minute's
// full walk. Each row starts from a full walk at 0 s that finds the owner.
struct CacheRow {
  const char* name;
  Clock::duration at;          // the second look
  void (*change)(FakeTable&);  // what happens in between
  bool walks;                  // the second look walks everything
  std::vector<uid_t> users;    // and finds
};

class EndpointCacheTable : public ::testing::TestWithParam<CacheRow> {};

TEST_P(EndpointCacheTable, ChecksOnlyTheWinnerUntilItChangesOrAMinutePasses) {
  const CacheRow& r = GetParam();
  FakeTable fake = busyMachine();
  EndpointCache cache;
  const Clock::time_point start{};
  std::string why;
  const auto first = cache.look(fake, kPort, start, why);
  ASSERT_TRUE(first) << why;
  EXPECT_EQ(first->users, (std::vector<uid_t>{501}));
  const int walkCalls = fake.calls();

  r.change(fake);
  fake.listings = fake.descriptorLists = fake.socketLooks = 0;
  const auto second = cache.look(fake, kPort, start + r.at, why);
  ASSERT_TRUE(second) << why;
  EXPECT_EQ(second->users, r.users);
  if (r.walks) {
    EXPECT_EQ(fake.listings, 1);
  } else {
    EXPECT_EQ(fake.calls(), 1) << "one look at the winning socket, against " << walkCalls
                               << " for the walk";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointCacheTable,
    ::testing::Values(CacheRow{"Hit", 5s, [](FakeTable&) {}, false, {501}},
                      CacheRow{"HitThoughAnotherProcessCameAndWent",
                               50s,
                               [](FakeTable& fake) { fake.table.erase(100); },
                               false,
                               {501}},
                      // The proxy restarted: a new socket in the same descriptor.
                      CacheRow{"ChangedGeneration",
                               5s,
                               [](FakeTable& fake) {
                                 fake.table[600].sockets[7].generation = 8;
                                 fake.table[600].user = 0;
                               },
                               true,
                               {0}},
                      CacheRow{
                          "NoLongerListening",
                          5s,
                          [](FakeTable& fake) { fake.table[600].sockets[7].listening = false; },
                          true,
                          {}},
                      CacheRow{"VanishedProcess",
                               5s,
                               [](FakeTable& fake) {
                                 fake.table.erase(600);
                                 fake.table[601] = {502, {{7, listening(kAny, 9, 60107)}}};
                               },
                               true,
                               {502}},
                      // Unseen by the checks: a more specific socket of a root process.
                      CacheRow{"TheMinutesFullWalk",
                               60s,
                               [](FakeTable& fake) {
                                 fake.table[650] = {0, {{5, listening(kLoopback, 5, 65005)}}};
                               },
                               true,
                               {0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndpointCache, WalksEveryTimeWhileNothingOrSomethingHiddenWins) {
  FakeTable fake;
  EndpointCache cache;
  std::string why;
  for (int look = 0; look < 3; ++look) {
    const auto holder = cache.look(fake, kPort, Clock::time_point{} + look * 5s, why);
    ASSERT_TRUE(holder) << why;
    EXPECT_TRUE(holder->nobody());
  }
  EXPECT_EQ(fake.listings, 3);

  fake = busyMachine();
  fake.table[700] = {502, {}, false};
  for (int look = 0; look < 2; ++look) {
    const auto holder = cache.look(fake, kPort, Clock::time_point{} + look * 5s, why);
    ASSERT_TRUE(holder) << why;
    EXPECT_FALSE(holder->complete);
  }
  EXPECT_EQ(fake.listings, 2) << "an incomplete walk is not cached";
}

// On this machine (macOS: libproc, as root), what a look costs: printed for
// the macOS job (scripts/ci/macos-e2e), and the cached look must ask after
// the winning socket alone.
TEST(SystemProcessTable, ACachedLookAsksOnlyAfterTheWinner) {
  const std::unique_ptr<SystemProcessTable> table = systemProcessTable();
  if (!table) GTEST_SKIP() << "this system names the holder without looking into processes";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to look into every process";
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_TRUE(listener.valid());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);

  EndpointCache cache;
  std::string why;
  const auto timed = [&](std::uint64_t& calls) {
    const std::uint64_t before = table->calls();
    const auto started = Clock::now();
    const auto holder = cache.look(*table, port, started, why);
    calls = table->calls() - before;
    EXPECT_TRUE(holder) << why;
    if (holder) {
      EXPECT_EQ(holder->pids, std::vector<pid_t>{::getpid()});
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  };
  std::uint64_t walkCalls = 0, cachedCalls = 0;
  const double walkMs = timed(walkCalls);
  const double cachedMs = timed(cachedCalls);
  EXPECT_EQ(cachedCalls, 1u);
  std::printf("look: full walk %llu system calls in %.2f ms; cached look %llu in %.3f ms\n",
              static_cast<unsigned long long>(walkCalls), walkMs,
              static_cast<unsigned long long>(cachedCalls), cachedMs);
}

}  // namespace
}  // namespace corvane::platform
