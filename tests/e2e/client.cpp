#include "e2e/client.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

namespace corvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The helper may have created and handed over its socket a moment before it
// listens on it; a refused connection is tried again for this long.
constexpr auto kListenGrace = std::chrono::seconds(2);

// What the client process reports through its pipe: first Connected, then,
// if it connected, Ended followed by the reply bytes.
struct Connected {
  std::int32_t error;
  std::int64_t startedNs;
};
struct Ended {
  std::int32_t writeError;
  std::int32_t readError;
  std::int64_t endedNs;
  std::uint32_t length;
};

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

Clock::time_point fromNs(std::int64_t ns) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

int connectWithGrace(const std::string& path, UniqueFd& fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const auto giveUp = Clock::now() + kListenGrace;
  for (;;) {
    fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return errno;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return 0;
    }
    const int error = errno;
    if (error != ECONNREFUSED || Clock::now() >= giveUp) return error;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The client process. It only reports; the test process judges.
[[noreturn]] void runClient(int report, const std::string& path, uid_t uid,
                            const std::string& bytes, const ClientOptions& options) {
  // Hold no other descriptor of the test process (such as another client's
  // report pipe), so that every pipe ends when its own client does.
  if (report != 3 && (::dup2(report, 3) < 0 || ::close(report) != 0)) ::_exit(126);
  if (::close_range(4, ~0U, 0) != 0) ::_exit(126);
  report = 3;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    ::_exit(126);
  }

  UniqueFd fd;
  const std::int64_t started = nowNs();
  const int error = connectWithGrace(path, fd);
  const Connected connected{error, started};
  if (!writeAll(report, &connected, sizeof connected)) ::_exit(125);
  if (error != 0) ::_exit(0);

  int writeError = 0;
  // A helper that closes at once may be gone before this write: that must
  // show as a broken pipe, not end the client.
  if (options.send) {
    const ssize_t sent = ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) writeError = errno;
    if (sent >= 0 && static_cast<std::size_t>(sent) != bytes.size()) ::_exit(124);  // one write
  }
  std::string reply;
  int readError = 0;
  if (options.hangup == Hangup::afterWrite) {
    fd.reset();
  } else {
    if (options.hangup == Hangup::writeSideOnly) ::shutdown(fd.get(), SHUT_WR);
    char buffer[512];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) readError = errno;
      if (got <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(got));
    }
  }
  const Ended ended{writeError, readError, nowNs(), static_cast<std::uint32_t>(reply.size())};
  if (!writeAll(report, &ended, sizeof ended) || !writeAll(report, reply.data(), reply.size())) {
    ::_exit(125);
  }
  ::_exit(0);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ClientResult& result) {
  if (result.connectError != 0) {
    return out << "connect failed: " << std::strerror(result.connectError);
  }
  if (result.writeError != 0) out << "sending failed: " << std::strerror(result.writeError) << ", ";
  if (result.timedOut) return out << "no end of the connection in time";
  out << "reply " << ::testing::PrintToString(result.reply);
  if (result.readError != 0) out << ", then " << std::strerror(result.readError);
  return out;
}

PendingRequest::PendingRequest(const std::string& socketPath, uid_t uid, std::string bytes,
                               ClientOptions options)
    : options_(options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  results_.reset(fds[0]);
  UniqueFd report(fds[1]);
  const auto deadline = Clock::now() + options_.timeout;
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    results_.release();  // closed with everything else but the report pipe
    runClient(report.release(), socketPath, uid, bytes, options_);
  }
  report.reset();

  std::string header;
  if (readUntil(header, sizeof(Connected), deadline) != Read::complete) {
    ADD_FAILURE() << "the client process for uid " << uid << " reported no connection";
    result_.connectError = -1;
    reapChild(true);
    return;
  }
  Connected connected;
  std::memcpy(&connected, header.data(), sizeof connected);
  result_.connectError = connected.error;
  started_ = fromNs(connected.startedNs);
}

PendingRequest::~PendingRequest() {
  reapChild(true);
}

ClientResult PendingRequest::finish() {
  if (pid_ < 0 || result_.connectError != 0) {
    reapChild(false);
    return result_;
  }
  std::string header;
  const Read read = readUntil(header, sizeof(Ended), started_ + options_.timeout);
  if (read != Read::complete) {
    result_.timedOut = read == Read::timedOut;
    // A client that ended without its report is a fault of the test.
    reapChild(result_.timedOut);
    return result_;
  }
  Ended ended;
  std::memcpy(&ended, header.data(), sizeof ended);
  if (readUntil(result_.reply, ended.length, Clock::now() + options_.timeout) != Read::complete) {
    ADD_FAILURE() << "the client process reported a reply it did not send";
  }
  result_.writeError = ended.writeError;
  result_.readError = ended.readError;
  result_.ended = fromNs(ended.endedNs);
  result_.elapsed = result_.ended - started_;
  reapChild(false);
  return result_;
}

PendingRequest::Read PendingRequest::readUntil(std::string& into, std::size_t size,
                                               Clock::time_point until) {
  while (into.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd fd = {results_.get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    if (ready == 0) return Read::timedOut;
    char buffer[512];
    const std::size_t want = std::min(sizeof buffer, size - into.size());
    const ssize_t got = ::read(results_.get(), buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Read::ended;
    into.append(buffer, static_cast<std::size_t>(got));
  }
  return Read::complete;
}

void PendingRequest::reapChild(bool kill) {
  if (pid_ <= 0) return;
  if (kill) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (!kill && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    ADD_FAILURE() << "the client process failed with wait status " << status;
  }
  pid_ = -1;
}

ClientResult request(const std::string& socketPath, uid_t uid, const std::string& bytes,
                     ClientOptions options) {
  return PendingRequest(socketPath, uid, bytes, options).finish();
}

std::string ask(const Sandbox& sandbox, const std::string& word) {
  return request(sandbox.socketPath(kOwner), kOwner, word).reply;
}

}  // namespace corvane::e2e
