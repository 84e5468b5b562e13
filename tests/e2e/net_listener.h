#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/sandbox.h"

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

 private:
  pid_t pid_ = -1;
};

}  // namespace corvane::e2e
