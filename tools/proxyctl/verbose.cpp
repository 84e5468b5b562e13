#include "verbose.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "live_settings.h"
#include "request.h"
#include "status_table.h"

namespace corvane::proxyctl {

int verboseStatus(uid_t owner) {
  const Answer answer = ask(owner, protocol::kStatus, {.showProgress = true});
  // Read after the answer, so that the rows show what the answer stands for.
  const LiveSettings live = readLiveSettings(std::string(kNetworkSetup));
  const std::string enable = owner == ::getuid()
                                 ? "corvane-proxyctl enable"
                                 : "corvane-proxyctl enable --owner " + std::to_string(owner);
  for (const std::string& line : statusTable(answer, live, enable)) std::puts(line.c_str());
  return verboseExitStatus(answer, live);
}

}  // namespace corvane::proxyctl
