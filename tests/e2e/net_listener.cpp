#include "e2e/net_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "e2e/ctl.h"
#include "platform/fd.h"

extern char** environ;

namespace corvane::e2e {

NetListener::NetListener(const Sandbox& sandbox, uid_t uid, const std::string& address, bool v6only,
                         const std::vector<std::string>& more) {
  const pid_t helper = sandbox.helperPid();
  if (helper <= 0) {
    ADD_FAILURE() << "no helper to share a network with";
    return;
  }
  std::vector<std::string> words = {
      "/usr/bin/nsenter", "--net=/proc/" + std::to_string(helper) + "/ns/net",
      // In the helper's process namespace too, so that it can
      // find the listener's processes and see them end.
      "--pid=/proc/" + std::to_string(helper) + "/ns/pid", "/usr/bin/setpriv", "--reuid",
      std::to_string(uid), "--regid", std::to_string(uid), "--clear-groups", "--",
      built("loopback-listener"), "--bind", address};
  if (v6only) words.push_back("--v6only");
  words.insert(words.end(), more.begin(), more.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2";
    return;
  }
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  // A group of its own: nsenter forks the listener into the namespace, and
  // the listener may fork workers; stop() ends them all by the group's ID.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  const int error = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (error != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start the listener: " << error;
    return;
  }
  // It says so once it listens; end of file means it died first.
  std::string said;
  char byte;
  while (said.find('\n') == std::string::npos && ::read(readEnd.get(), &byte, 1) == 1) said += byte;
  EXPECT_TRUE(said.starts_with("listening at")) << "the listener did not start: " << said;
  said_ = std::move(readEnd);
}

bool NetListener::awaitAccepted(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{said_.get(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
    char byte;
    if (::read(said_.get(), &byte, 1) != 1) return false;
    if (byte != '\n') {
      line += byte;
    } else if (line == "accepted") {
      return true;
    } else {
      line.clear();
    }
  }
  return false;
}

void NetListener::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);  // the group that spawning it made, named by its ID
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace corvane::e2e
