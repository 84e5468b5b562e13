#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one place where the daemon records what it did or failed to do, and
// why: a line on standard error (launchd's log file), the same words in the
// system log, and, for the administrator's check and the `why` request, the
// last failure and the watch's last action in root-only files beside the
// snapshot. Nothing is ever sent to a client but the `why` line.
namespace corvane {

enum class Outcome {
  done,    // an action: LOG_NOTICE
  failed,  // a failure or a refusal: LOG_ERR
};

struct Happening {
  Outcome outcome = Outcome::done;
  // The watch's own doing rather than a request's or a start's: it becomes
  // the watch's last line too.
  bool automatic = false;
  // What was asked or done, how it ended and why, in words, e.g. "enable:
  // switched 3 services, took in 1" or "restore failed: REASON". Escaped and
  // bounded here.
  std::string text;
  // The watch gave the user's settings back: news for the user's next
  // `status`, until an enable or a restore is asked.
  bool gaveBack = false;
  // How an enable or a restore request ended, done or failed: kept as the
  // last request, so that `why` never tells of a failure that a later
  // request has put behind it.
  bool request = false;
};

// The files in the data directory that keep the last failure, the watch's
// last line and how the last enable or restore ended, one stamped line each.
inline constexpr const char* kFailureFile = "last-failure";
inline constexpr const char* kWatchEventFile = "last-watch-event";
inline constexpr const char* kRequestFile = "last-request";

// The longest text a line carries, in bytes: the stamp, the name and the
// `why` reply's lead-in fit beside it in kMaxWhyBytes.
inline constexpr std::size_t kMaxRecordTextBytes = 400;

// When standard error is the file at `path` now, record() follows it through
// newsyslog's rotation: once the rotated file is gone (renamed, compressed,
// removed), the next line opens `path` again, as launchd would at a start.
// True when it follows; false (and nothing followed) otherwise.
bool followLogFile(const std::string& path);

// `text` escaped for a terminal, on one line, and cut (at a character, with
// "...") to kMaxRecordTextBytes.
std::string recordText(std::string_view text);

// The current time as the lines carry it: "2027-01-02T14:11:10Z".
std::string utcStamp();

// Writes `happening` everywhere it belongs: standard error and the system
// log, and, where the data directory is root's alone, its files. The files
// are never written into a directory the daemon would refuse, nor is one
// created for them. Never throws.
void record(const std::string& dataDir, const Happening& happening) noexcept;

// An enable or a restore was asked: a give-back before it is no news.
void settingsRequested() noexcept;

// The `why` reply: the newer of the last failure and the watch's last line,
// where a failure that a later enable or restore has put behind it gives
// way to that request's line; stamped, escaped and within kMaxWhyBytes, led
// in by kWhyNews when it tells of a give-back since the last enable or
// restore; "none" when neither is recorded.
std::string lastReason(const std::string& dataDir);

}  // namespace corvane
