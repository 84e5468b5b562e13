#pragma once

#include <sys/types.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {

struct Outcome {
  int status = -1;  // exit status, or 128 + N after a death by signal N
  std::string out;
  std::string err;
};
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// The host path of a program in the build tree.
std::string built(const std::string& name);

// Runs argv (argv[0] a host path) as `uid` in a client sandbox beside the
// helper's (scripts/sandbox-client): a network namespace of its own, the
// build's programs on the PATH, and the stand-in as /usr/sbin/networksetup on
// the helper's simulated machine, logging to simDir()/client-calls.jsonl.
Outcome inClientSandbox(const Sandbox& sandbox, uid_t uid, const std::vector<std::string>& argv);

// corvane-proxyctl with `args`, as `uid`, in a client sandbox.
Outcome ctl(const Sandbox& sandbox, uid_t uid, const std::vector<std::string>& args);

// Asks BackgroundClient to run its command where the sandbox's helper lives
// (scripts/sandbox-run-as): in the helper's network, so that what it serves
// at 127.0.0.1 is what the daemon's watch sees, and among its files, so that
// it reaches the socket at its real path and reads /sim.
struct BesideHelper {};

// A client sandbox left running, to be signalled from outside.
class BackgroundClient {
 public:
  BackgroundClient(const Sandbox& sandbox, uid_t uid, const std::vector<std::string>& argv);
  // argv[0] is a path inside the sandbox.
  BackgroundClient(BesideHelper, const Sandbox& sandbox, uid_t uid,
                   const std::vector<std::string>& argv);
  BackgroundClient(const BackgroundClient&) = delete;
  BackgroundClient& operator=(const BackgroundClient&) = delete;
  ~BackgroundClient();

  // Waits until the client's standard output holds `text`; false if the
  // client ends or the time-out passes first.
  bool waitForOutput(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The host pid of a process in the sandbox with this name (as
  // /proc/PID/comm shows it, at most 15 bytes), or -1.
  pid_t findProcess(std::string_view comm) const;
  // What the client wrote to its standard output so far.
  std::string outputSoFar() const;
  // Waits for the sandbox to end.
  Outcome finish();

 private:
  void start(std::vector<std::string> words, std::vector<std::string> environment);

  testing::TempDir scratch_;
  pid_t pid_ = -1;
};

}  // namespace corvane::e2e
