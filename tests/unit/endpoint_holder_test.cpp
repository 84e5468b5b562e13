#include "platform/endpoint_holder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/watch_env.h"
#include "platform/fd.h"
#include "platform/listener_walk.h"
#include "platform/pipe.h"
#include "platform/socket.h"
#include "support/process_table.h"
#include "watch/endpoint.h"

// Whose socket a connection to 127.0.0.1:port reaches: the judging parts as
// tables, then the probe itself against listeners that this process and
// children of other users hold.
namespace corvane::platform {
namespace {

// ---- Which listener a connection to 127.0.0.1 reaches, from a listing

std::vector<unsigned char> ipv4(unsigned char a, unsigned char b, unsigned char c,
                                unsigned char d) {
  return {a, b, c, d};
}
std::vector<unsigned char> mapped(const std::vector<unsigned char>& four) {
  std::vector<unsigned char> address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  address.insert(address.end(), four.begin(), four.end());
  return address;
}
const std::vector<unsigned char> kLoopback = ipv4(127, 0, 0, 1);
const std::vector<unsigned char> kAny = ipv4(0, 0, 0, 0);
const std::vector<unsigned char> kAny6(16, 0);
std::vector<unsigned char> loopback6() {
  std::vector<unsigned char> address(16, 0);
  address[15] = 1;
  return address;
}

PortListener v4(const std::vector<unsigned char>& address, uid_t user) {
  return {false, address, false, user};
}
// One socket, `socket`, as process `pid` of `user` holds it.
PortListener held(const std::vector<unsigned char>& address, uid_t user, pid_t pid,
                  std::uint64_t socket) {
  return {false, address, false, user, pid, socket};
}
PortListener v6(const std::vector<unsigned char>& address, bool v6only, uid_t user) {
  return {true, address, v6only, user};
}

struct PickRow {
  const char* name;
  std::vector<PortListener> listeners;
  std::vector<uid_t> expected;
  bool cannotTell = false;    // launchd alone holds a winning socket: undecided
  std::vector<pid_t> pids{};  // the holding processes, where the row names them
};

class EndpointPick : public ::testing::TestWithParam<PickRow> {};

TEST_P(EndpointPick, TakesTheMostSpecificListener) {
  const PickRow& r = GetParam();
  // The order in which the system lists the sockets does not matter.
  const std::vector<PortListener> reversed(r.listeners.rbegin(), r.listeners.rend());
  for (const auto& listeners : {r.listeners, reversed}) {
    const EndpointHolder holder = loopbackConnectionHolder(listeners);
    if (r.cannotTell) {
      EXPECT_NE(holder.undecided.find("launchd"), std::string::npos) << holder.undecided;
      EXPECT_FALSE(holder.nobody());
    } else {
      EXPECT_EQ(holder.undecided, "");
    }
    EXPECT_EQ(holder.users, r.expected);
    if (!r.pids.empty()) {
      EXPECT_EQ(holder.pids, r.pids);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointPick,
    ::testing::Values(
        PickRow{"Nobody", {}, {}}, PickRow{"Loopback", {v4(kLoopback, 501)}, {501}},
        PickRow{"Ipv4Wildcard", {v4(kAny, 501)}, {501}},
        PickRow{"DualStackWildcard", {v6(kAny6, false, 501)}, {501}},
        PickRow{"MappedLoopback", {v6(mapped(kLoopback), false, 501)}, {501}},
        PickRow{"MappedWildcard", {v6(mapped(kAny), false, 501)}, {501}},
        PickRow{"V6OnlyWildcardNever", {v6(kAny6, true, 502)}, {}},
        PickRow{"V6OnlyMappedLoopbackNever", {v6(mapped(kLoopback), true, 502)}, {}},
        PickRow{"Ipv6LoopbackNever", {v6(loopback6(), false, 502)}, {}},
        PickRow{"OtherAddressesNever",
                {v4(ipv4(127, 0, 0, 2), 502), v4(ipv4(192, 168, 1, 5), 502)},
                {}},
        PickRow{"OwnersLoopbackBesideAnotherUsersV6Only",
                {v4(kLoopback, 501), v6(kAny6, true, 502)},
                {501}},
        PickRow{"LoopbackBeforeIpv4Wildcard", {v4(kAny, 502), v4(kLoopback, 501)}, {501}},
        PickRow{"MappedLoopbackBeforeIpv4Wildcard",
                {v4(kAny, 502), v6(mapped(kLoopback), false, 501)},
                {501}},
        PickRow{"Ipv4WildcardBeforeDualStack", {v6(kAny6, false, 502), v4(kAny, 501)}, {501}},
        PickRow{"Ipv4WildcardBeforeMappedWildcard",
                {v6(mapped(kAny), false, 502), v4(kAny, 501)},
                {501}},
        PickRow{"AnotherUsersLoopbackBeforeTheOwnersWildcard",
                {v4(kAny, 501), v4(kLoopback, 502)},
                {502}},
        PickRow{"SharedSocketCountsForEveryHolder",
                {v4(kLoopback, 502), v4(kLoopback, 0), v4(kLoopback, 502)},
                {0, 502}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- launchd's sockets: pid 1 binds, as root, the sockets of every job's
// `Sockets` entry, another user's LaunchAgent's too.

constexpr pid_t kLaunchd = 1;

INSTANTIATE_TEST_SUITE_P(
    Launchd, EndpointPick,
    ::testing::Values(
        // Another user's agent, not started yet, or inetd-style: launchd
        // accepts each connection itself and hands it to the job. Its own
        // user, root, is not named.
        PickRow{"LaunchdAlone", {held(kLoopback, 0, kLaunchd, 7)}, {}, true},
        PickRow{"LaunchdAloneBeatsTheOwnersWildcard",
                {held(kAny, 501, 600, 8), held(kLoopback, 0, kLaunchd, 7)},
                {},
                true},
        // The other socket's holder is named: a stranger there decides.
        PickRow{"LaunchdAloneOnOneOfTwoAlikeSockets",
                {held(kLoopback, 501, 600, 8), held(kLoopback, 0, kLaunchd, 7)},
                {501},
                true,
                {600}},
        PickRow{"LaunchdAloneBesideAStrangersAlikeSocket",
                {held(kLoopback, 502, 700, 8), held(kLoopback, 0, kLaunchd, 7)},
                {502},
                true,
                {700}},
        // The job started and holds the socket too: its user counts.
        PickRow{"LaunchdWithTheOwnersJob",
                {held(kLoopback, 0, kLaunchd, 7), held(kLoopback, 501, 600, 7)},
                {0, 501},
                false,
                {kLaunchd, 600}},
        PickRow{"LaunchdWithAStrangersJob",
                {held(kLoopback, 0, kLaunchd, 7), held(kLoopback, 502, 700, 7)},
                {0, 502},
                false,
                {kLaunchd, 700}},
        // A proxy's core run as root for a tunnel mode.
        PickRow{"AnotherRootProcess", {held(kLoopback, 0, 300, 9)}, {0}, false, {300}},
        PickRow{"LaunchdAloneOnALosingSocket",
                {held(kLoopback, 0, 300, 9), held(kAny, 0, kLaunchd, 7)},
                {0},
                false,
                {300}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The probe itself

constexpr uid_t kRoot = 0;
constexpr uid_t kOther = 4242;  // a user with no account: a socket needs none

// What a listener does with the connections it is offered.
enum class Accepts {
  andHolds,   // as a proxy does: accepts each and keeps it open
  andCloses,  // accepts each and closes it at once
  andResets,  // accepts each and closes it with a reset
  deferred,   // has the system hand over only a connection whose client spoke
              // (TCP_DEFER_ACCEPT): the probe's, which sends nothing, never
  never,      // leaves them in its queue
};

struct Listen {
  const char* address;  // "127.0.0.1", "0.0.0.0" or "::"
  bool v6only;
  uid_t user;
  Accepts accepts = Accepts::andHolds;
  // Users of workers that accept in its place, each a child that drops to
  // its user after the listener is made (a server's root master and its
  // workers); none: the listener's process accepts itself.
  std::vector<uid_t> workers{};
};

// A TCP listener on `port`, or -errno.
int listenAt(const Listen& spec, std::uint16_t port) {
  const bool ipv6 = std::strchr(spec.address, ':') != nullptr;
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -errno;
  sockaddr_storage storage{};
  socklen_t length;
  if (ipv6) {
    const int v6only = spec.v6only ? 1 : 0;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0) return -errno;
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    ::inet_pton(AF_INET6, spec.address, &address.sin6_addr);
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, spec.address, &address.sin_addr);
    length = sizeof address;
  }
  const int deferSeconds = 60;
  // Non-blocking: workers that share it all wake for one connection, and
  // those that find it taken must not block in accept.
  if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 8) != 0 ||
      (spec.accepts == Accepts::deferred && !deferAccepting(fd, deferSeconds))) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

// The child's life: it treats the connections as `accepts` says until the
// end of file on `hold`.
void serve(int listener, Accepts accepts, int hold) {
  std::vector<UniqueFd> open;
  for (;;) {
    pollfd ready[2] = {{hold, POLLIN, 0}, {accepts == Accepts::never ? -1 : listener, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[0].revents != 0) return;
    if (ready[1].revents == 0) continue;
    UniqueFd connection(::accept(listener, nullptr, nullptr));
    if (!connection.valid()) continue;
    if (accepts == Accepts::andResets) {
      const linger now{1, 0};
      ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    if (accepts == Accepts::andHolds || accepts == Accepts::deferred)
      open.push_back(std::move(connection));
  }
}

bool becomeUser(uid_t user) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
}

// A child that listens as `user` (root too) until it is destroyed.
class ForeignListener {
 public:
  ForeignListener(const Listen& spec, std::uint16_t port) {
    UniqueFd readyRead, readyWrite, holdRead, holdWrite;
    if (!closeOnExecPipe(readyRead, readyWrite) || !closeOnExecPipe(holdRead, holdWrite)) {
      error_ = errno;
      return;
    }
    pid_ = ::fork();
    if (pid_ < 0) {
      error_ = errno;
      return;
    }
    if (pid_ == 0) {
      // setgid and setuid, as root, set the real, effective and saved ids.
      int result = 0;
      int listener = -1;
      if (!becomeUser(spec.user)) {
        result = errno;
      } else {
        listener = listenAt(spec, port);
        result = listener < 0 ? -listener : 0;
      }
      holdWrite.reset();
      // Each worker serves until the same end of file; they are ready once
      // they have dropped to their user.
      std::vector<pid_t> workers;
      UniqueFd workerRead, workerWrite;
      if (result == 0 && !spec.workers.empty() && !closeOnExecPipe(workerRead, workerWrite))
        result = errno;
      for (const uid_t worker : spec.workers) {
        if (result != 0) break;
        const pid_t child = ::fork();
        if (child == 0) {
          const char ready = becomeUser(worker) ? 1 : 0;
          [[maybe_unused]] const ssize_t told = ::write(workerWrite.get(), &ready, 1);
          serve(listener, spec.accepts, holdRead.get());
          ::_exit(0);
        }
        if (child < 0) result = errno;
        workers.push_back(child);
      }
      for (std::size_t told = 0; result == 0 && told < workers.size(); ++told) {
        char ready = 0;
        if (::read(workerRead.get(), &ready, 1) != 1 || ready != 1) result = EPERM;
      }
      [[maybe_unused]] const ssize_t sent = ::write(readyWrite.get(), &result, sizeof result);
      if (spec.workers.empty()) {
        serve(listener, spec.accepts, holdRead.get());
      } else {
        serve(listener, Accepts::never, holdRead.get());
      }
      for (const pid_t worker : workers) {
        if (worker > 0) ::waitpid(worker, nullptr, 0);
      }
      ::_exit(0);  // the end of file: the test is done with it
    }
    hold_ = std::move(holdWrite);
    readyWrite.reset();
    if (::read(readyRead.get(), &error_, sizeof error_) != sizeof error_) error_ = EPIPE;
  }
  ~ForeignListener() {
    hold_.reset();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  int error() const { return error_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  UniqueFd hold_;
  int error_ = 0;
};

// A port that is free on IPv4 and IPv6 just now: the system's choice for a
// dual-stack wildcard socket.
std::uint16_t freePort() {
  UniqueFd fd(::socket(AF_INET6, SOCK_STREAM, 0));
  const int off = 0;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  socklen_t length = sizeof address;
  if (!fd.valid() || ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
      ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin6_port);
}

// Whether the process that accepted the probe's connection is named, or only
// the listener (undecided).
enum class Named {
  acceptor,
  listenerAlone,
  either,  // one that closes each at once may be caught between its accept and its close
};

struct ProbeRow {
  const char* name;
  std::vector<Listen> listeners;
  std::vector<uid_t> expected;  // empty: nobody
  Named named = Named::acceptor;
};

class EndpointProbe : public ::testing::TestWithParam<ProbeRow> {};

TEST_P(EndpointProbe, FindsWhoseSocketTheConnectionReaches) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const ProbeRow& r = GetParam();
  const std::uint16_t port = freePort();
  ASSERT_NE(port, 0) << std::strerror(errno);
  // Each child holds the ends of the pipes of the children before it, so
  // the last one goes first.
  struct Children : std::vector<std::unique_ptr<ForeignListener>> {
    ~Children() {
      while (!empty()) pop_back();
    }
  } listeners;
  for (const Listen& spec : r.listeners) {
    SCOPED_TRACE(spec.address);
    listeners.push_back(std::make_unique<ForeignListener>(spec, port));
    ASSERT_EQ(listeners.back()->error(), 0) << std::strerror(listeners.back()->error());
  }
  std::string why;
  const auto holder = endpointHolder(port, why);
  ASSERT_TRUE(holder) << why;
  EXPECT_EQ(holder->users, r.expected);
  if (r.named == Named::acceptor) {
    EXPECT_EQ(holder->undecided, "");
  } else if (r.named == Named::listenerAlone) {
    EXPECT_NE(holder->undecided, "") << "named as if it had accepted";
  }
  // The processes that hold the winning listener, found to wake the daemon
  // when they end: the first child's, whose socket wins in every row.
  if (!r.expected.empty()) {
    EXPECT_NE(std::find(holder->pids.begin(), holder->pids.end(), listeners.front()->pid()),
              holder->pids.end())
        << ::testing::PrintToString(holder->pids);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointProbe,
    ::testing::Values(ProbeRow{"Nobody", {}, {}},
                      ProbeRow{"RootOnLoopback", {{"127.0.0.1", false, kRoot}}, {kRoot}},
                      ProbeRow{"OtherOnLoopback", {{"127.0.0.1", false, kOther}}, {kOther}},
                      ProbeRow{"OtherOnIpv4Wildcard", {{"0.0.0.0", false, kOther}}, {kOther}},
                      ProbeRow{"OtherOnDualStackWildcard", {{"::", false, kOther}}, {kOther}},
                      ProbeRow{"OtherOnV6OnlyWildcardAlone", {{"::", true, kOther}}, {}},
                      ProbeRow{"RootOnLoopbackBesideOtherOnV6Only",
                               {{"127.0.0.1", false, kRoot}, {"::", true, kOther}},
                               {kRoot}},
                      ProbeRow{"OtherOnLoopbackBesideRootOnV6Only",
                               {{"127.0.0.1", false, kOther}, {"::", true, kRoot}},
                               {kOther}},
                      // The connection's server side, once closed, is a timewait socket
                      // that the system lists as root's, and a reset one is gone: the
                      // listener is named instead.
                      ProbeRow{"OtherClosesEachConnectionAtOnce",
                               {{"127.0.0.1", false, kOther, Accepts::andCloses}},
                               {kOther},
                               Named::either},
                      ProbeRow{"OtherResetsEachConnection",
                               {{"127.0.0.1", false, kOther, Accepts::andResets}},
                               {kOther},
                               Named::either},
                      ProbeRow{"OtherDefersAccepting",
                               {{"127.0.0.1", false, kOther, Accepts::deferred}},
                               {kOther},
                               Named::listenerAlone},
                      ProbeRow{"OtherNeverAccepts",
                               {{"127.0.0.1", false, kOther, Accepts::never}},
                               {kOther},
                               Named::listenerAlone},
                      ProbeRow{"RootNeverAccepts",
                               {{"127.0.0.1", false, kRoot, Accepts::never}},
                               {kRoot},
                               Named::listenerAlone},
                      // Linux names the process that accepted: the worker, not the master
                      // that made the listener.
                      ProbeRow{"RootMasterWithAWorkerOfAnother",
                               {{"0.0.0.0", false, kRoot, Accepts::andHolds, {kOther}}},
                               {kOther}},
                      ProbeRow{"RootMasterWhoseWorkerNeverAccepts",
                               {{"0.0.0.0", false, kRoot, Accepts::never, {kOther}}},
                               {kRoot},
                               Named::listenerAlone}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Who serves the user: one rule on both systems, one table for both
// readers. Linux names the process that accepted the connection (the kernel
// stamps the accepted socket with its user), macOS every process that holds
// the listening socket; the watch trusts the served user, root and the
// system accounts alike.

constexpr uid_t kServed = 501;
constexpr uid_t kSystemAccount = 102;
constexpr uid_t kStranger = 502;

struct TrustRow {
  const char* name;
  uid_t master;                // the user that makes the listener
  std::vector<uid_t> workers;  // users of the workers that accept in its place
  const char* givenBackTo;     // how the reason names the stranger; nullptr: kept
};

class Trust : public ::testing::TestWithParam<TrustRow> {
 protected:
  static watch::EndpointVerdict judge(const watch::EndpointLook& look) {
    watch::EndpointWatchState state;
    return watch::judgeEndpoint(state, look, watch::Clock::time_point{}, std::chrono::seconds(30),
                                kServed, 7897);
  }
  void expectVerdict(const watch::EndpointLook& look) const {
    const TrustRow& r = GetParam();
    const watch::EndpointVerdict verdict = judge(look);
    EXPECT_EQ(look.kind, watch::EndpointLook::Kind::holder) << look.why;
    EXPECT_EQ(verdict.giveBack, r.givenBackTo != nullptr) << verdict.reason;
    if (r.givenBackTo != nullptr) {
      EXPECT_NE(verdict.reason.find(std::string("is held by ") + r.givenBackTo), std::string::npos)
          << verdict.reason;
    }
  }
};

// Against real listeners of this machine: on Linux the kernel's answer, on
// macOS (the Mac job runs it) the look into every process.
TEST_P(Trust, TheSystemsReaderJudgesRealListenersAlike) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const TrustRow& r = GetParam();
  const std::uint16_t port = freePort();
  ASSERT_NE(port, 0) << std::strerror(errno);
  const ForeignListener listener({"127.0.0.1", false, r.master, Accepts::andHolds, r.workers},
                                 port);
  ASSERT_EQ(listener.error(), 0) << std::strerror(listener.error());
  std::string why;
  const auto holder = endpointHolder(port, why);
  expectVerdict(endpointLook(holder, why));
}

// The macOS reader over a table of processes: the master (pid 600) and each
// worker (601, ...) hold the one listening socket.
TEST_P(Trust, TheMacosReaderNamesEveryHolderOfTheWinningSocket) {
  const TrustRow& r = GetParam();
  testing::FakeProcessTable table;
  DescribedSocket socket;
  socket.listener.address = {127, 0, 0, 1};
  socket.listener.socket = 0x6000;
  socket.port = 7897;
  socket.listening = true;
  socket.generation = 1;
  table.table[600] = {r.master, {{3, socket}}};
  pid_t pid = 601;
  for (const uid_t worker : r.workers) table.table[pid++] = {worker, {{3, socket}}};
  EndpointCache cache;
  std::string why;
  const auto holder = cache.look(table, 7897, EndpointCache::Clock::time_point{}, why);
  expectVerdict(endpointLook(holder, why));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Trust,
    ::testing::Values(
        TrustRow{"TheServedUser", kServed, {}, nullptr}, TrustRow{"Root", kRoot, {}, nullptr},
        TrustRow{"ASystemAccount", kSystemAccount, {}, nullptr},
        TrustRow{"AStranger", kStranger, {}, "another user, user ID 502"},
        TrustRow{
            "RootMasterWithSystemAccountWorkers", kRoot, {kSystemAccount, kSystemAccount}, nullptr},
        TrustRow{
            "RootMasterWithAStrangersWorker", kRoot, {kStranger}, "another user, user ID 502"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::platform
