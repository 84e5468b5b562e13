#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::e2e {

// The user a sandboxed helper serves, and a user it does not.
inline constexpr uid_t kOwner = 501;
inline constexpr uid_t kStranger = 502;

// How the sandboxed helper ended. bwrap reports a helper killed by signal N
// as exit status 128 + N.
struct HelperExit {
  int status = -1;
  std::string out;  // everything the helper wrote to standard output
  std::string err;  // and to standard error
};

// The unmodified helper binary, run as root by scripts/sandbox-run in a
// private file system whose /Library, /run (= /var/run) and /sim are
// directories under a fresh host directory, with the networksetup stand-in
// as /usr/sbin/networksetup. Tests arrange and inspect those directories
// from the host through the paths below. Stopping (or destroying) the
// sandbox kills bwrap, and with it everything inside.
class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();

  // Host paths of what the helper sees as /Library, /var/run and /sim.
  std::string libraryDir() const { return root_ / "Library"; }
  std::string runDir() const { return root_ / "run"; }
  std::string simDir() const { return root_ / "sim"; }
  // Host paths of the helper's own files.
  std::string dataDir() const;
  std::string snapshotPath() const;
  std::string socketPath(std::uint32_t uid) const;

  // The stand-in's simulated machine and the log of its calls.
  const testing::Standin& standin() const { return standin_; }
  void writeState(const nlohmann::json& state) const { standin_.writeState(state); }
  nlohmann::json state() const { return standin_.state(); }
  void editState(const std::function<void(nlohmann::json&)>& edit) const {
    standin_.editState(edit);
  }
  std::vector<std::vector<std::string>> calls() const { return standin_.calls(); }

  // Starts the helper with exactly these arguments, as root or, when asUid
  // is given, as that user. Returns at once. Once the previous helper has
  // ended or been stopped, a new one may be started on the same directories.
  void start(const std::vector<std::string>& args, std::optional<uid_t> asUid = std::nullopt);
  // Runs the helper once more, beside any helper this sandbox runs, on the
  // same directories, with exactly these arguments (a one-shot mode), as
  // root or as `asUid`; waits for it to end.
  HelperExit runOnce(const std::vector<std::string>& args,
                     std::optional<uid_t> asUid = std::nullopt) const;
  // Later starts run the helper with these of its descriptors 0, 1 and 2
  // closed (e.g. "0 2"); empty for none.
  void closeAtStart(std::string descriptors) { closeAtStart_ = std::move(descriptors); }
  // Later starts record the sandbox's file system calls with strace.
  void trace() { traced_ = true; }
  // Later starts see the host socket at `path` as their /dev/log.
  void systemLogAt(std::string path) { systemLog_ = std::move(path); }
  // What strace recorded so far, one call per line.
  std::string traceLog() const;
  // Starts the helper for `owner`, with `extraArgs` after its --owner, and
  // waits until it serves; false (with the reason recorded as a test
  // failure) if it does not. By default the watch's grace is a day: nothing
  // listens at 127.0.0.1:7897 in the sandbox's network, and a test that is
  // not about the watch must not race its give-back.
  [[nodiscard]] bool startServing(std::uint32_t owner, const std::vector<std::string>& extraArgs = {
                                                           "--watch-grace", "86400"});
  // Waits until a socket created after start() is at socketPath(id), owned
  // by fileOwner (by default the user id itself). False if the helper ends or
  // the deadline passes first.
  [[nodiscard]] bool waitForSocket(std::uint32_t id) { return waitForSocket(id, id); }
  [[nodiscard]] bool waitForSocket(std::uint32_t id, uid_t fileOwner,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the helper to end by itself; nothing if it is still running
  // when the time-out passes.
  std::optional<HelperExit> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True while the helper has not ended.
  bool running();
  // Kills the sandbox if it is running, reaps it, and tells how it ended.
  HelperExit stop();
  // Sends `signal` to the helper itself inside the sandbox (bwrap passes no
  // signal on; the helper is found among bwrap's descendants). False if no
  // helper process is there.
  bool signalHelper(int signal);

  // Runs one more helper, as root with these arguments, on the same
  // directories while the first may still serve, and waits (at most 20 s)
  // for it to end. Its standard output and error are joined in `out`.
  HelperExit runAnother(const std::vector<std::string>& args) const;

  // The helper's process id as the host sees it, or -1 when no helper
  // process is there.
  pid_t helperPid() const;
  // The pid of scripts/sandbox-run, as scripts/sandbox-run-as and
  // scripts/sandbox-listen take it; -1 before the first start.
  pid_t pid() const { return pid_; }

 private:
  bool reap(int options);
  HelperExit exitResult() const;
  // Reads the pending events of runDir(); true if `name` was created there.
  bool drainRunEvents(const std::string& name);

  testing::TempDir root_;
  testing::Standin standin_{simDir() + "/state.json", simDir() + "/calls.jsonl"};
  pid_t pid_ = -1;
  UniqueFd pidFd_;  // readable once the sandbox has ended
  std::optional<int> waitStatus_;
  // Watches runDir() from just before the start, so that a socket the helper
  // creates is told apart from one that was already there.
  UniqueFd runEvents_;
  std::set<std::string> created_;
  std::string closeAtStart_;
  bool traced_ = false;
  std::string systemLog_;
};

}  // namespace corvane::e2e
