#include "verbose.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "live_settings.h"
#include "request.h"
#include "status_table.h"

namespace corvane::proxyctl {

Answer notAskedAsRoot(uid_t owner) {
  const std::string user = owner == 0 ? "UID" : std::to_string(owner);
  Answer answer;
  answer.why = "not asked (it never answers root): sudo -u '#" + user + "' corvane-proxyctl status";
  return answer;
}

int verboseStatus(uid_t owner) {
  const bool root = ::getuid() == 0;
  const Answer answer =
      root ? notAskedAsRoot(owner) : ask(owner, protocol::kStatus, {.showProgress = true});
  // Read after the answer, so that the rows show what the answer stands for.
  const LiveSettings live = readLiveSettings(std::string(kNetworkSetup));
  const std::string enable = owner == ::getuid()
                                 ? "corvane-proxyctl enable"
                                 : "corvane-proxyctl enable --owner " + std::to_string(owner);
  for (const std::string& line : statusTable(answer, live, enable)) std::puts(line.c_str());
  // Root asked nothing: only the reading can fail.
  Answer off;
  off.reached = true;
  off.reply = protocol::kOff;
  return verboseExitStatus(root ? off : answer, live);
}

}  // namespace corvane::proxyctl
