#include "e2e/ctl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <thread>

#include "e2e/processes.h"
#include "support/child.h"

extern char** environ;

namespace corvane::e2e {
namespace {

const std::string kSandboxClient = std::string(CORVANE_SOURCE_DIR) + "/scripts/sandbox-client";
const std::string kSandboxRunAs = std::string(CORVANE_SOURCE_DIR) + "/scripts/sandbox-run-as";

std::vector<std::string> clientCommand(const Sandbox& sandbox, uid_t uid,
                                       const std::vector<std::string>& argv) {
  const std::string library = sandbox.libraryDir();
  std::vector<std::string> words = {kSandboxClient, library.substr(0, library.rfind('/')),
                                    std::to_string(uid)};
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

std::vector<std::string> clientEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back("SANDBOX_CLIENT_TOOLS=" CORVANE_BIN_DIR);
  // The client reads the live settings with the tool, as on a Mac.
  environment.push_back("SANDBOX_CLIENT_STANDIN=" + built("networksetup-standin"));
  return environment;
}

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// A file that may be missing, or vanish while read (a process's /proc entry).
std::string readQuietly(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "exit status " << outcome.status << ", stdout "
             << ::testing::PrintToString(outcome.out) << ", stderr "
             << ::testing::PrintToString(outcome.err);
}

std::string built(const std::string& name) {
  return std::string(CORVANE_BIN_DIR) + "/" + name;
}

Outcome inClientSandbox(const Sandbox& sandbox, uid_t uid, const std::vector<std::string>& argv) {
  testing::TempDir scratch;
  const std::vector<std::string> words = clientCommand(sandbox, uid, argv);
  const testing::ChildResult child =
      testing::runChild(words[0], {words.begin() + 1, words.end()},
                        {.environment = clientEnvironment(), .stderrPath = scratch / "err"});
  return {child.signal != 0 ? 128 + child.signal : child.exitStatus, child.output,
          testing::readFile(scratch / "err")};
}

Outcome ctl(const Sandbox& sandbox, uid_t uid, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {built("corvane-proxyctl")};
  argv.insert(argv.end(), args.begin(), args.end());
  return inClientSandbox(sandbox, uid, argv);
}

BackgroundClient::BackgroundClient(const Sandbox& sandbox, uid_t uid,
                                   const std::vector<std::string>& argv) {
  start(clientCommand(sandbox, uid, argv), clientEnvironment());
}

BackgroundClient::BackgroundClient(BesideHelper, const Sandbox& sandbox, uid_t uid,
                                   const std::vector<std::string>& argv) {
  std::vector<std::string> words = {kSandboxRunAs, std::to_string(sandbox.pid()),
                                    std::to_string(uid)};
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  start(std::move(words), std::move(environment));
}

void BackgroundClient::start(std::vector<std::string> words, std::vector<std::string> environment) {
  std::vector<char*> argvPointers, envPointers;
  for (auto& word : words) argvPointers.push_back(word.data());
  argvPointers.push_back(nullptr);
  for (auto& entry : environment) envPointers.push_back(entry.data());
  envPointers.push_back(nullptr);
  const std::string out = scratch_ / "out";
  const std::string err = scratch_ / "err";
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) {
      ::_exit(126);
    }
    ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
    ::_exit(127);
  }
}

BackgroundClient::~BackgroundClient() {
  if (pid_ > 0) {
    // --die-with-parent and the private pid namespace take the rest along.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool BackgroundClient::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (readQuietly(scratch_ / "out").find(text) != std::string::npos) return true;
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid != 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string BackgroundClient::outputSoFar() const {
  return readQuietly(scratch_ / "out");
}

pid_t BackgroundClient::findProcess(std::string_view comm) const {
  return descendantNamed(pid_, comm);
}

Outcome BackgroundClient::finish() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  pid_ = -1;
  return {statusOf(status), testing::readFile(scratch_ / "out"),
          testing::readFile(scratch_ / "err")};
}

}  // namespace corvane::e2e
