#include "service/record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

#include "common/error.h"
#include "common/protocol.h"
#include "platform/fd.h"
#include "platform/system_log.h"
#include "service/data_dir.h"
#include "snapshot/file.h"
#include "text/unicode.h"

namespace corvane {
namespace {

constexpr std::string_view kName = " corvane-proxyhelper: ";
constexpr std::string_view kCut = "...";

// A give-back of the watch that no enable or restore has followed yet.
std::atomic<bool> givenBackUntold{false};

// The log file standard error is followed to (followLogFile); empty: none.
std::string& followedLog() {
  static std::string path;
  return path;
}

// Standard error was the followed log, which has no name left: it has been
// rotated away. The new one is opened in its place (O_NOFOLLOW: a link
// planted there is not written through).
void reopenRotatedLog() {
  const std::string& path = followedLog();
  struct stat info {};
  if (path.empty() || ::fstat(STDERR_FILENO, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 0)
    return;
  const UniqueFd log(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (log.valid()) ::dup2(log.get(), STDERR_FILENO);
}

// `text` cut to at most `limit` bytes, at the start of a character.
std::string cutAt(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit - kCut.size();
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + std::string(kCut);
}

// Whether the files may go into `dataDir`: a root-owned real directory whose
// parents only root may change, as the daemon requires it. One that is not
// (yet) there is not made for a line.
bool safeForFiles(const std::string& dataDir) {
  struct stat info {};
  if (::lstat(dataDir.c_str(), &info) != 0 || dataDirFault(info)) return false;
  return !dataDirParentsFault(dataDir);
}

// Stamps `text` (already escaped and bounded) and puts it on standard error
// and in the system log; returns the stamped line.
std::string putOut(platform::LogPriority priority, const std::string& text) {
  const std::string line = utcStamp() + std::string(kName) + text + "\n";
  reopenRotatedLog();
  const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  platform::systemLog(priority, text);
  return line;
}

void writeLine(const std::string& dataDir, const char* name, const std::string& line) {
  try {
    replaceFile(dataDir, dataDir + "/" + name, line);
  } catch (...) {
    // The log lines stand; only the check's copy is missing, and why is
    // said there too (directly: a record of it could fail the same way).
    putOut(platform::LogPriority::error, recordText("could not keep the line in " + dataDir + "/" +
                                                    name + ": " + describeCurrentException()));
  }
}

// The stamped line in the file, without its line feed; empty when there is
// none, or the file is not root's alone.
std::string readLine(const std::string& path) {
  try {
    std::string line = readSnapshotFile(path);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  } catch (...) {
    return {};
  }
}

// Whether a kept line tells of an enable or a restore that failed ("enable
// 7890 failed: ..."), rather than of a service an enable left out on its
// way, which its own end does not put behind.
bool aRequestFailed(const std::string& line) {
  const std::size_t at = line.find(kName);
  if (at == std::string::npos) return false;
  std::string_view text = std::string_view(line).substr(at + kName.size());
  if (!text.starts_with(protocol::kEnable) && !text.starts_with(protocol::kRestore)) return false;
  text = text.substr(0, text.find(':'));
  return text.ends_with(" failed");
}

}  // namespace

bool followLogFile(const std::string& path) {
  struct stat log {};
  struct stat err {};
  const bool same = ::stat(path.c_str(), &log) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
                    log.st_dev == err.st_dev && log.st_ino == err.st_ino;
  followedLog() = same ? path : std::string();
  return same;
}

std::string recordText(std::string_view text) {
  return cutAt(text::escapeForTerminal(text), kMaxRecordTextBytes);
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  if (::gmtime_r(&now, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

void record(const std::string& dataDir, const Happening& happening) noexcept {
  try {
    const bool failed = happening.outcome == Outcome::failed;
    const std::string line =
        putOut(failed ? platform::LogPriority::error : platform::LogPriority::notice,
               recordText(happening.text));
    if (happening.gaveBack) givenBackUntold = true;
    if (!failed && !happening.automatic && !happening.request) return;
    if (!safeForFiles(dataDir)) return;
    if (failed) writeLine(dataDir, kFailureFile, line);
    if (happening.automatic) writeLine(dataDir, kWatchEventFile, line);
    if (happening.request) writeLine(dataDir, kRequestFile, line);
  } catch (...) {
    // Out of memory: nothing more can be said.
  }
}

void settingsRequested() noexcept {
  givenBackUntold = false;
}

std::string lastReason(const std::string& dataDir) {
  const std::string request = readLine(dataDir + "/" + kRequestFile);
  const std::string failure = readLine(dataDir + "/" + kFailureFile);
  const std::string watch = readLine(dataDir + "/" + kWatchEventFile);
  // Each starts with its stamp, which sorts as the times do. A request's
  // failure that a later request has put behind it (a failed one is the same
  // line) gives way to that request's line, also within the same second; a
  // failure of another kind (a start's, a left-out service's) is never put
  // behind. On a tie with
  // the watch's line the failure or request is the one to explain, unless
  // the watch has given the settings back since the last request.
  const auto stamp = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  const bool behind = aRequestFailed(failure) && !request.empty() && request != failure &&
                      stamp(request) >= stamp(failure);
  const std::string& told = behind ? request : failure;
  const bool watchLast = stamp(watch) > stamp(told) ||
                         (givenBackUntold && !watch.empty() && stamp(watch) == stamp(told));
  const std::string& last = watchLast ? watch : told;
  if (last.empty()) return std::string(protocol::kWhyNone);
  const std::string lead =
      givenBackUntold && &last == &watch ? std::string(protocol::kWhyNews) : std::string();
  // The line feed after it is part of the limit.
  return cutAt(lead + text::escapeForTerminal(last), protocol::kMaxWhyBytes - 1);
}

}  // namespace corvane
