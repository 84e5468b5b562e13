#include "platform/process_exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// The wake of the watch when the process that held the endpoint ends: a
// pidfd in an epoll set on Linux, a kqueue on macOS (the Mac job runs this).
namespace corvane::platform {
namespace {

// A child that waits until it is killed.
class Sleeper {
 public:
  Sleeper() : pid_(::fork()) {
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~Sleeper() { end(); }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

bool readableWithin(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, milliseconds) == 1;
}

TEST(ProcessExit, WakesWhenOneOfTheWatchedProcessesEnds) {
  Sleeper first, second;
  ASSERT_GT(first.pid(), 0);
  ASSERT_GT(second.pid(), 0);
  ProcessExitWatch watch;
  EXPECT_EQ(watch.fd(), -1);
  watch.watch({first.pid(), second.pid()});
  ASSERT_GE(watch.fd(), 0);
  EXPECT_FALSE(readableWithin(watch.fd(), 50));
  EXPECT_FALSE(watch.ended());
  second.end();
  // Bounds a hang: the wake comes as the process ends.
  EXPECT_TRUE(readableWithin(watch.fd(), 10'000));
  EXPECT_TRUE(watch.ended());
  EXPECT_TRUE(watch.ended()) << "stays ended until watched afresh";

  // Watched afresh, the ended one is left out, and the other still wakes.
  watch.watch({first.pid(), second.pid()});
  ASSERT_GE(watch.fd(), 0);
  EXPECT_FALSE(readableWithin(watch.fd(), 50));
  EXPECT_FALSE(watch.ended());
  first.end();
  EXPECT_TRUE(readableWithin(watch.fd(), 10'000));
  EXPECT_TRUE(watch.ended());

  // Nothing left to watch: no descriptor.
  watch.watch({first.pid()});
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_FALSE(watch.ended());
  watch.watch({});
  EXPECT_EQ(watch.fd(), -1);
}

TEST(ProcessExit, TheDescriptorIsCloseOnExec) {
  Sleeper child;
  ProcessExitWatch watch;
  watch.watch({child.pid()});
  ASSERT_GE(watch.fd(), 0);
  EXPECT_NE(::fcntl(watch.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace corvane::platform
