#pragma once

#include <string>
#include <vector>

namespace corvane::platform {

// What a child printed and how it ended.
struct ChildRun {
  std::string output;  // its standard output and standard error, as they arrived
  int status = -1;     // its raw wait status; -1 when it could not be waited for
};

// Starts the executable at the absolute `path` with exactly `args` after its
// own name (no shell, no search; this process's environment and standard
// input), its standard output and standard error joined in one pipe, reads
// that pipe to its end and waits for the child. The child starts with the
// stop signal at its default action and nothing blocked, and gets no
// descriptor but 0, 1 and 2, even one this process inherited without
// close-on-exec. Throws std::system_error when it cannot be started or its
// output cannot be read; a started child is waited for even then.
ChildRun runChild(const std::string& path, const std::vector<std::string>& args);

// Whether a raw wait status (ChildRun::status) is an exit with status 0.
bool exitedWithZero(int status);

// How a child ended, from its raw wait status: "exited with status 1", "was
// killed by signal 9", "could not be waited for".
std::string describeEnd(int status);

}  // namespace corvane::platform
