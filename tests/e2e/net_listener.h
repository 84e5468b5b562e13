#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "platform/fd.h"

namespace corvane::e2e {

// A stand-in proxy of `uid` listening at `address` port 7897 inside the
// helper's network and process namespaces; killed with the processes it
// started (by the group ID this holds) when destroyed.
class NetListener {
 public:
  // `more`: further options of the loopback listener ("--drop", "--idle N").
  NetListener(const Sandbox& sandbox, uid_t uid, const std::string& address, bool v6only = false,
              const std::vector<std::string>& more = {});
  NetListener(const NetListener&) = delete;
  NetListener& operator=(const NetListener&) = delete;
  ~NetListener() { stop(); }

  void stop();

  // Started with "--tell": waits at most `limit` for the next connection it
  // accepts; false when none came.
  bool awaitAccepted(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  UniqueFd said_;  // what it writes, after its first line
};

}  // namespace corvane::e2e
