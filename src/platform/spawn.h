#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvane::platform {

// What a child printed and how it ended.
struct ChildRun {
  std::string output;  // its standard output and standard error, as they arrived
  int status = -1;     // its raw wait status; -1 when it could not be waited for
  // It had not ended, or its output had not, within the time limit: it was
  // killed with its process group, and `output` is what came before.
  bool timedOut = false;
};

// Starts the executable at the absolute `path` with exactly `args` after its
// own name (no shell, no search; this process's environment and standard
// input), its standard output and standard error joined in one pipe, reads
// that pipe to its end and waits for the child. The child starts in a process
// group of its own, with the stop signal at its default action and nothing
// blocked, and gets no descriptor but 0, 1 and 2, even one this process
// inherited without close-on-exec.
//
// When the child has not ended, or its output has not (a process it started
// holds the pipe), within `limit` of the start, the child's process group is
// killed, the child is waited for, and the run comes back timed out: no run
// can hold the caller longer. Throws std::system_error when it cannot be
// started or its output cannot be read; a started child is killed with its
// group and waited for even then.
ChildRun runChild(const std::string& path, const std::vector<std::string>& args,
                  std::chrono::milliseconds limit);

// Whether a raw wait status (ChildRun::status) is an exit with status 0.
bool exitedWithZero(int status);

// How a child ended, from its raw wait status: "exited with status 1", "was
// killed by signal 9", "could not be waited for".
std::string describeEnd(int status);

}  // namespace corvane::platform
