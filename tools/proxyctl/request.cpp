#include "request.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "admin_hint.h"
#include "common/protocol.h"
#include "platform/socket.h"

namespace corvane::proxyctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNoReply = "the helper closed the connection without a reply";
constexpr auto kRefusedPause = std::chrono::milliseconds(100);

Answer unreached(std::string why) {
  return Answer{.reached = false, .reply = {}, .why = std::move(why), .hint = {}};
}

std::string withError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Shows on a terminal that a long request is still being worked on; the
// helper may take many seconds on a Mac with many services.
class Progress {
 public:
  Progress(std::string_view word, bool wanted)
      : word_(word), shown_(wanted && ::isatty(STDERR_FILENO) == 1) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void tick() {
    if (!shown_) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_);
    std::fprintf(stderr, "\r%.*s: waiting for the helper (%llds)", static_cast<int>(word_.size()),
                 word_.data(), static_cast<long long>(elapsed.count()));
    ticked_ = true;
  }
  ~Progress() {
    if (ticked_) std::fputs("\r\033[K", stderr);
  }

 private:
  std::string_view word_;
  bool shown_;
  bool ticked_ = false;
  Clock::time_point start_ = Clock::now();
};

}  // namespace

std::string notRunning(const std::string& path) {
  return "the helper is not running (no socket at " + path + ")";
}

std::string hintLines(const Answer& answer) {
  return answer.hint.empty() ? std::string() : "\n" + answer.hint;
}

std::string unreachedMessage(const Answer& answer, const std::string& more) {
  return answer.why + more + hintLines(answer);
}

namespace {

// Connects, trying again while the helper is there but cannot take us yet:
// its queue is full or it is between binding and listening (refused), or it
// has not yet handed the socket to its user (EACCES). A missing socket file
// is tried again only briefly, for the moment in which a starting helper
// replaces a stale one: a stopped helper removes its socket, so that the
// answer "not running" comes at once.
UniqueFd connectHelper(const std::string& path, const AskOptions& options, std::string& why,
                       bool& missing) {
  sockaddr_un address;
  socklen_t length;
  if (!platform::unixAddress(path, address, length)) {
    why = "bad socket path " + path;
    return UniqueFd();
  }
  const auto start = Clock::now();
  for (;;) {
    UniqueFd fd = platform::streamSocket();
    if (!fd.valid()) {
      const int error = errno;
      why = withError("socket", error);
      return fd;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    const int error = errno;
    const auto waited = Clock::now() - start;
    if (error == ENOENT && waited >= options.missingRetry) {
      why = notRunning(path);
      missing = true;
      return UniqueFd();
    }
    if (error != ECONNREFUSED && error != EACCES && error != ENOENT && error != EINTR) {
      why = withError("cannot reach the helper at " + path, error);
      return UniqueFd();
    }
    if (error != EINTR && waited >= options.refusedRetry) {
      const auto seconds = std::to_string(
          std::chrono::duration_cast<std::chrono::seconds>(options.refusedRetry).count());
      why = error == EACCES
                ? withError("the helper at " + path + " let us in for none of " + seconds +
                                " seconds (it serves another user, or is still starting); gave up",
                            error)
                : withError("the helper at " + path + " refused the connection for " + seconds +
                                " seconds (it is busy or not running); gave up",
                            error);
      return UniqueFd();
    }
    std::this_thread::sleep_for(kRefusedPause);
  }
}

// Reads the reply to its end, without a time limit. False, with `error` set
// at the call that failed, when it cannot be read.
bool readReply(int fd, Progress& progress, std::string& reply, int& error) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 1000);
    if (polled == 0) {
      progress.tick();
      continue;
    }
    if (polled < 0) {
      error = errno;
      if (error == EINTR) continue;
      return false;
    }
    char chunk[256];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      error = errno;
      if (error == EINTR) continue;
      // A helper that closes without reading all we sent resets the
      // connection; with nothing received that is a close without a reply.
      return error == ECONNRESET && reply.empty();
    }
    reply.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string socketPath(uid_t owner) {
  return protocol::socketPath(protocol::kSocketDir, owner);
}

Answer ask(uid_t owner, std::string_view word, const AskOptions& options) {
  std::string why;
  bool missing = false;
  const UniqueFd fd = connectHelper(socketPath(owner), options, why, missing);
  if (!fd.valid()) {
    Answer answer = unreached(why);
    if (missing) answer.hint = notRunningHint(surroundings());
    return answer;
  }
  // Where the platform needs a per-socket switch, a send without it could
  // kill the client with SIGPIPE instead of failing.
  if (!platform::suppressSigpipe(fd.get())) {
    const int error = errno;
    return unreached(withError("cannot set up the connection", error));
  }
  const ssize_t sent = platform::sendNoSignal(fd.get(), word.data(), word.size());
  const int sendError = errno;
  if (sent != static_cast<ssize_t>(word.size())) {
    // The helper closes on a peer it does not serve, possibly before we send.
    if (sent < 0 && (sendError == EPIPE || sendError == ECONNRESET)) return unreached(kNoReply);
    return unreached(sent < 0 ? withError("cannot send the request", sendError)
                              : "cannot send the request: only part of it was taken");
  }
  Progress progress(word, options.showProgress);
  std::string reply;
  int readError = 0;
  if (!readReply(fd.get(), progress, reply, readError)) {
    return unreached(withError("cannot read the reply", readError));
  }
  if (reply.empty()) return unreached(kNoReply);
  if (reply.back() == '\n') reply.pop_back();
  return Answer{.reached = true, .reply = std::move(reply), .why = {}, .hint = {}};
}

int exitStatusFor(const Answer& answer) {
  if (!answer.reached) return kExitUnreachable;
  if (answer.reply == protocol::kOn || answer.reply == protocol::kOff ||
      answer.reply == protocol::kOk)
    return 0;
  if (answer.reply.starts_with(protocol::kErrorPrefix)) return kExitFailed;
  return kExitUnreachable;
}

}  // namespace corvane::proxyctl
