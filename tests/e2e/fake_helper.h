#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fd.h"

namespace corvane::e2e {

// A stand-in for the helper inside the test process, to see exactly which
// requests a client sends: a socket file bound at `path` for `uid`. Until it
// listens a connection to it is refused, as by a helper whose queue is full
// on macOS.
class FakeHelper {
 public:
  FakeHelper(const std::string& path, uid_t uid);
  FakeHelper(const FakeHelper&) = delete;
  FakeHelper& operator=(const FakeHelper&) = delete;
  ~FakeHelper();

  // After `delay`, listens and answers each request word with its entry in
  // `replies` and a line feed (closing without a word for anything else),
  // in a thread of its own.
  void serve(std::map<std::string, std::string> replies,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Stops serving; the request words received, oldest first.
  std::vector<std::string> stop();

 private:
  void loop(std::map<std::string, std::string> replies, std::chrono::milliseconds delay);

  UniqueFd listener_;
  UniqueFd stopRead_;
  UniqueFd stopWrite_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace corvane::e2e
