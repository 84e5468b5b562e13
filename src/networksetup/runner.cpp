#include "networksetup/runner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/failure.h"
#include "networksetup/report_shape.h"
#include "networksetup/tool_error.h"
#include "platform/fd.h"
#include "platform/pipe.h"
#include "platform/spawn.h"
#include "text/unicode.h"

extern char** environ;

namespace corvane {
namespace {

// Owns the file actions object for the length of one spawn.
class SpawnActions {
 public:
  SpawnActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_))
      throw posixError("posix_spawn_file_actions_init", {}, error);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Owns the spawn attributes. The child starts with the stop signal at its
// default action and nothing blocked, whatever this process does with them;
// where the platform can, every descriptor the file actions do not name is
// closed too.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (const int error = ::posix_spawnattr_init(&attributes_))
      throw posixError("posix_spawnattr_init", {}, error);
    const short flags =
        POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | platform::spawnClosingFlags();
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&mask);
    int error = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes_, &mask);
    if (error == 0) error = ::posix_spawnattr_setflags(&attributes_, flags);
    if (error != 0) {
      ::posix_spawnattr_destroy(&attributes_);
      throw posixError("posix_spawnattr_set", {}, error);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// A started child that is always waited for, so none is left a zombie even
// when reading its output throws.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) wait();
  }

  // The raw wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

std::string readToEnd(int fd) {
  std::string out;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      throw posixError("read from the tool", {}, errno);
    }
  }
}

// The run as a refusal names it: the tool and its option, never the service
// names and values that follow, which are the user's.
std::string describeRun(const std::string& path, const ToolArgs& args) {
  return args.empty() ? path : path + " " + args.front();
}

// How a child that did not exit with 0 ended, from its raw wait status.
std::string describeEnd(int status) {
  if (status < 0) return "could not be waited for";
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

// Everything the tool printed, as bytes; throws unless it exited with 0.
std::string runToBytes(const std::string& path, const ToolArgs& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  UniqueFd readEnd, writeEnd;
  if (!platform::closeOnExecPipe(readEnd, writeEnd)) throw posixError("pipe", {}, errno);
  SpawnActions actions;
  // dup2 clears close-on-exec on the copies, so only 1 and 2 reach the child.
  for (const int target : {STDOUT_FILENO, STDERR_FILENO}) {
    if (const int error = ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), target))
      throw posixError("posix_spawn_file_actions_adddup2", {}, error);
  }
  // Descriptors this process inherited without close-on-exec stay out too.
  if (const int error = platform::keepOnlyStandardDescriptors(actions.get()))
    throw posixError("posix_spawn_file_actions", {}, error);
  SpawnAttributes attributes;

  pid_t pid = -1;
  int error;
  do {  // an interrupted spawn started nothing
    error =
        ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  } while (error == EINTR);
  if (error != 0) throw posixError("posix_spawn", path, error);
  Child child(pid);
  writeEnd.reset();  // end of file comes only when every writer is gone
  std::string output;
  try {
    output = readToEnd(readEnd.get());
  } catch (...) {
    readEnd.reset();  // a child blocked on a full pipe must see it close before we wait
    throw;
  }
  readEnd.reset();

  const int status = child.wait();
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw HelperFailure::invalid(describeRun(path, args) + " " + describeEnd(status));
  return output;
}

}  // namespace

std::string runTool(const std::string& path, const ToolArgs& args) {
  std::string output = runToBytes(path, args);
  if (!text::isValidUtf8(output)) return {};
  return output;
}

std::string runToolStrict(const std::string& path, const ToolArgs& args) {
  std::string output = runToBytes(path, args);
  if (!text::isValidUtf8(output))
    throw HelperFailure::invalid(describeRun(path, args) + " printed text that is not UTF-8");
  if (const auto fault = queryOutputFault(args, output))
    throw HelperFailure::invalid(describeRun(path, args) + " " + *fault);
  return output;
}

void runSetting(const std::string& path, const ToolArgs& args) {
  // Output that is not UTF-8 is no sentence to look for; the status decides.
  const std::string output = runTool(path, args);
  if (carriesToolError(output))
    throw HelperFailure::invalid(describeRun(path, args) + " printed an error sentence");
}

}  // namespace corvane
