// Out of descriptors, the daemon waits a moment before it tries to accept
// again, rather than spinning on a connection it cannot take, and serves as
// soon as it has a descriptor to spare.

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/client.h"
#include "e2e/sandbox.h"
#include "platform/fd.h"

namespace corvane::e2e {
namespace {

// The lowest descriptor number the process does not use: the one accept
// would take.
int lowestFreeDescriptor(pid_t pid) {
  std::set<int> used;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return -1;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') used.insert(std::atoi(entry->d_name));
  }
  ::closedir(listing);
  int free = 0;
  while (used.contains(free)) ++free;
  return free;
}

// User and system time of the process so far, in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends at the last ')': state is
  // the first of them, utime the 12th and stime the 13th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) utime = std::stol(field);
    if (i == 13) stime = std::stol(field);
  }
  return utime + stime;
}

// A connection of root's, which the daemon accepts and closes unanswered.
UniqueFd connectTo(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    fd.reset();
  return fd;
}

// Whether the daemon has closed the connection by `timeout`.
bool closedWithin(int fd, std::chrono::milliseconds timeout) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return false;
  char byte;
  return ::read(fd, &byte, 1) == 0;
}

// How long the daemon is watched while it cannot accept; the length of the
// measurement, not a limit on anything.
std::chrono::seconds watchedFor() {
  const char* chosen = ::getenv("CORVANE_E2E_EMFILE_SECONDS");
  return std::chrono::seconds(chosen != nullptr ? std::atoi(chosen) : 3);
}

TEST(AcceptBackOff, OutOfDescriptorsTheDaemonIdlesAndServesAgainOnceItHasOne) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.startServing(kOwner));
  const pid_t helper = sandbox.helperPid();
  ASSERT_GT(helper, 0);

  // Idle with nothing held, the daemon opens nothing; a limit at its lowest
  // free number leaves accept EMFILE.
  rlimit old{};
  ASSERT_EQ(::prlimit(helper, RLIMIT_NOFILE, nullptr, &old), 0);
  const int lowest = lowestFreeDescriptor(helper);
  ASSERT_GT(lowest, 2);
  const rlimit lowered{static_cast<rlim_t>(lowest), old.rlim_max};
  ASSERT_EQ(::prlimit(helper, RLIMIT_NOFILE, &lowered, nullptr), 0);

  // A daemon already waiting in accept took its descriptor before the limit
  // was lowered: a first connection uses that one up (it is closed unanswered,
  // being root's), so that the next accept meets the limit.
  const UniqueFd primer = connectTo(sandbox.socketPath(kOwner));
  ASSERT_TRUE(primer.valid());
  closedWithin(primer.get(), std::chrono::seconds(1));
  const UniqueFd waiting = connectTo(sandbox.socketPath(kOwner));
  ASSERT_TRUE(waiting.valid());
  const long before = cpuTicks(helper);
  const auto window = watchedFor();
  // Never accepted: the connection stays open all the while.
  EXPECT_FALSE(closedWithin(waiting.get(), window));
  const long spent = cpuTicks(helper) - before;
  const double share =
      static_cast<double>(spent) / static_cast<double>(::sysconf(_SC_CLK_TCK) * window.count());
  RecordProperty("cpu_ticks", std::to_string(spent));
  std::printf("daemon CPU while it cannot accept: %ld ticks in %lld s (%.1f%% of a core)\n", spent,
              static_cast<long long>(window.count()), share * 100);
  // A daemon that retried at once would take a whole core.
  EXPECT_LT(share, 0.1);

  ASSERT_EQ(::prlimit(helper, RLIMIT_NOFILE, &old, nullptr), 0);
  EXPECT_TRUE(closedWithin(waiting.get(), std::chrono::seconds(5)))
      << "the waiting connection was not taken once a descriptor was free";
  EXPECT_EQ(request(sandbox.socketPath(kOwner), kOwner, "status").reply, "OFF\n");
}

}  // namespace
}  // namespace corvane::e2e
