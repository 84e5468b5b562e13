#include "verbose.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "admin_hint.h"
#include "complain.h"
#include "live_settings.h"
#include "request.h"
#include "status_table.h"
#include "switched_port.h"

namespace corvane::proxyctl {

Answer notAskedAsRoot(uid_t owner, std::optional<uid_t> installed) {
  Answer answer;
  answer.why = "not asked (it never answers root)";
  std::string user = "UID";
  answer.hint = "ON or OFF, asked as the served user";
  if (owner != 0) {
    user = std::to_string(owner);
    answer.hint += ":";
  } else if (installed) {
    user = std::to_string(*installed);
    answer.hint += " (" + user + ", in " + std::string(protocol::kDaemonPlist) + "):";
  } else {
    answer.hint += " (UID: that user's id, from 'id -u NAME'):";
  }
  answer.hint += commandOnItsLine("sudo -u '#" + user + "' corvane-proxyctl status");
  return answer;
}

int verboseStatus(uid_t owner) {
  const bool root = ::getuid() == 0;
  const Answer answer = root ? notAskedAsRoot(owner, owner == 0 ? installedOwner() : std::nullopt)
                             : ask(owner, protocol::kStatus, {.showProgress = true});
  // Read after the answer, so that the rows show what the answer stands for.
  const LiveSettings live = readLiveSettings(std::string(kNetworkSetup));
  // Root asks nothing: the services are judged at the port they point at.
  const std::optional<protocol::Target> target = answer.reached ? askTarget(owner) : std::nullopt;
  const std::string asOwner = owner == ::getuid() ? "" : " --owner " + std::to_string(owner);
  NextStep next{"corvane-proxyctl enable" + asOwner, "corvane-proxyctl restore" + asOwner};
  // While ON, what was asked last decides what the closing line advises.
  std::string why;
  if (answer.reached && answer.reply == protocol::kOn) {
    why = askWhy(owner);
    next.afterFailedRestore = tellsOfAFailedRestore(why);
  }
  for (const std::string& line :
       statusTable(answer, live, next, target, switchedPort(live).value_or(protocol::kLocalPort)))
    std::puts(line.c_str());
  std::fflush(stdout);  // the table first, then what to run
  if (!answer.hint.empty()) complain(answer.hint);
  // The restore's reason, and the check's command where the client runs.
  if (next.afterFailedRestore)
    complain("the last restore failed" + adminHint(owner, why, surroundings()));
  if (answer.reached && answer.reply == protocol::kOff) {
    // Off by the helper's own doing since the last enable or restore.
    const std::string why = askWhy(owner);
    if (why.starts_with(protocol::kWhyNews)) complain(why);
  }
  // Root asked nothing: only the reading can fail.
  Answer off;
  off.reached = true;
  off.reply = protocol::kOff;
  return verboseExitStatus(root ? off : answer, live);
}

}  // namespace corvane::proxyctl
