#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>

#include "e2e/sandbox.h"
#include "platform/fd.h"

namespace corvane::e2e {

enum class Hangup {
  never,          // read the reply to end of file
  afterWrite,     // close the connection right after writing, reading nothing
  writeSideOnly,  // shut down sending after the write, then read to end of file
};

struct ClientOptions {
  bool send = true;  // false: connect and send nothing at all
  Hangup hangup = Hangup::never;
  // Longest wait for the connection to end; a helper that holds it longer
  // fails the test instead of hanging it.
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

struct ClientResult {
  int connectError = 0;  // errno of connect(), 0 once connected
  int writeError = 0;    // errno if sending the request failed
  std::string reply;     // every byte read until end of file
  int readError = 0;     // errno if reading ended in an error instead
  bool timedOut = false;
  // From just before connect() until the end of the connection.
  std::chrono::steady_clock::duration elapsed{};
  std::chrono::steady_clock::time_point ended;

  // The helper accepted the connection and closed it without a word. A
  // helper that closes at once may do so before the request is sent (a
  // broken pipe); Linux reports a close that leaves sent bytes unread as a
  // reset.
  bool closedWithoutReply() const {
    return connectError == 0 && !timedOut && reply.empty() &&
           (writeError == 0 || writeError == EPIPE || writeError == ECONNRESET) &&
           (readError == 0 || readError == ECONNRESET);
  }
};

std::ostream& operator<<(std::ostream& out, const ClientResult& result);

// One client connection made by a forked process that runs as `uid` (no
// supplementary groups), so that the helper sees that user as its peer.
class PendingRequest {
 public:
  // Returns once the client has connected, or failed to: a request started
  // later is queued behind this one.
  PendingRequest(const std::string& socketPath, uid_t uid, std::string bytes,
                 ClientOptions options = {});
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest();

  // Waits for the connection to end and collects what the client saw.
  ClientResult finish();

 private:
  enum class Read { complete, ended, timedOut };
  Read readUntil(std::string& into, std::size_t size, std::chrono::steady_clock::time_point until);
  void reapChild(bool kill);

  pid_t pid_ = -1;
  UniqueFd results_;
  std::chrono::steady_clock::time_point started_;
  ClientOptions options_;
  ClientResult result_;
};

// One whole request: connect, send, collect.
ClientResult request(const std::string& socketPath, uid_t uid, const std::string& bytes,
                     ClientOptions options = {});

// One request word from the served user (kOwner), and the reply it got.
std::string ask(const Sandbox& sandbox, const std::string& word);

}  // namespace corvane::e2e
