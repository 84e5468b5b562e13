#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::standin {

// A problem with the stand-in's own setup (environment, state file, log):
// reported on standard error with exit status 70, never as tool output.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kSetupErrorStatus = 70;

// Owns one descriptor and closes it exactly once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes every byte with write(2), retrying short writes; false on failure.
// No stdio buffering, so output reaches a shared pipe in call order.
bool writeAll(int fd, std::string_view bytes);

// Like writeAll, but a failure is a SetupError naming `what`.
void writeOrThrow(int fd, std::string_view bytes, const std::string& what);

// Descriptors above 2 open in this process, ascending, not counting the one
// used to list them.
std::vector<int> openDescriptors();

// What descriptors 0, 1 and 2 are: "closed", "null" (/dev/null), "pipe",
// "socket", "file", "directory", "terminal" or "other". Opens nothing.
std::vector<std::string> standardDescriptors();

// Whole-file read; SetupError when the file cannot be read.
std::string readWholeFile(const std::string& path);

// An exclusive flock(2) on the directory that holds `path`, held while the
// returned descriptor lives. Whoever changes the state file by reading it,
// editing and writing it back (each call of this program, a test) holds it
// throughout, so that no one's edit is lost to another's stale copy.
Fd lockDirectoryOf(const std::string& path);

// Replaces `path` with `bytes` by writing a temporary file in the same
// directory and renaming it over, so readers never see a half-written file.
void replaceFile(const std::string& path, std::string_view bytes);

}  // namespace corvane::standin
