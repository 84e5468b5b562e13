#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "common/protocol.h"

namespace corvane::proxyctl {

// What came of one request to the helper.
struct Answer {
  bool reached = false;  // the helper replied
  std::string reply;     // its reply word, without the line feed
  std::string why;       // when not reached: the reason, for standard error, one line
  // Then, for a helper that is not running: where to read why and what to
  // run, lines of their own to follow the message that tells `why`.
  std::string hint;

  bool ok() const { return reached && reply == protocol::kOk; }
};

struct AskOptions {
  // Shows the elapsed time on standard error while waiting, on a terminal.
  bool showProgress = false;
  // A helper whose listen queue is full refuses at once on macOS (Linux
  // makes the client wait); a refused connection is tried again this long.
  // The same while the socket cannot be opened yet (EACCES: a starting
  // helper has not handed it to its user).
  std::chrono::milliseconds refusedRetry = std::chrono::seconds(5);
  // A missing socket file: a helper replacing a stale one recreates it
  // within moments; a stopped helper has removed it.
  std::chrono::milliseconds missingRetry = std::chrono::milliseconds(300);
};

// The helper's control socket for `owner`.
std::string socketPath(uid_t owner);

// Why a request found no helper at `path`, in one line.
std::string notRunning(const std::string& path);

// A message that tells why the helper was not reached, `more` after the
// reason, then the answer's hint.
std::string unreachedMessage(const Answer& answer, const std::string& more = {});
// The answer's hint on lines of their own, to end a message; or nothing.
std::string hintLines(const Answer& answer);

// Sends one request word and waits, without a time limit, for the reply.
Answer ask(uid_t owner, std::string_view word, const AskOptions& options = {});

// Exit status of a plain request: 0 for ON, OFF or OK; 1 for an ERR_
// reply; 3 when the helper could not be reached or gave no usable reply.
int exitStatusFor(const Answer& answer);

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreachable = 3;

}  // namespace corvane::proxyctl
