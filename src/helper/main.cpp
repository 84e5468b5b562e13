#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/modes.h"
#include "admin/speech.h"
#include "common/error.h"
#include "common/protocol.h"
#include "common/version.h"
#include "daemon/server.h"
#include "helper/command_line.h"
#include "platform/descriptors.h"
#include "service/record.h"
#include "service/service.h"

namespace {

constexpr std::string_view kStartFailure = "Corvane proxy helper initialization failed\n";

// The required first line, then the reason as the daemon records it (on
// standard error again, in the system log, and for --check), pointing to
// the administrator's check.
int startFailed(const std::string& dataDir, const std::string& reason, const std::string& check) {
  const ssize_t ignored = ::write(STDERR_FILENO, kStartFailure.data(), kStartFailure.size());
  (void)ignored;
  corvane::record(dataDir, {corvane::Outcome::failed, false,
                            "start failed: " + reason + "; see: sudo " + check});
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor: a closed 0, 1 or 2 would otherwise be
  // taken by the listening socket or a pipe. If that cannot be prevented the
  // helper does not start; the message then reaches standard error only if
  // that is open (a closed one just refuses the write).
  const std::string dataDir = corvane::ServicePaths::system().dataDir;
  if (!corvane::platform::openStandardDescriptors())
    return startFailed(dataDir, "descriptors 0, 1 and 2 could not all be opened",
                       std::string(argc > 0 ? argv[0] : "corvane-proxyhelper") + " --check");
  if (argc < 1) return 2;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string problem;
  const auto command = corvane::parseCommandLine(args, &problem);
  if (!command) {
    if (!problem.empty()) {
      const std::string line = "corvane-proxyhelper: " + problem + "\n";
      const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
      (void)ignored;
    }
    return 2;
  }
  if (command->mode == corvane::HelperCommand::Mode::help) {
    std::fputs(corvane::kHelperUsage.data(), stdout);
    return 0;
  }
  if (command->mode == corvane::HelperCommand::Mode::version) {
    std::printf("corvane-proxyhelper %s\n", std::string(corvane::programVersion()).c_str());
    return 0;
  }
  const corvane::ServicePaths paths = corvane::ServicePaths::system();
  corvane::CorvaneProxyService service(
      command->owner, paths,
      std::make_unique<corvane::ToolAt>(paths.tool, std::chrono::seconds(command->toolTimeout)));
  service.setDefaults(command->local);
  const corvane::WatchSettings watch{std::chrono::seconds(command->watchInterval),
                                     std::chrono::seconds(command->watchGrace),
                                     std::chrono::seconds(command->servicesInterval)};
  switch (command->mode) {
    case corvane::HelperCommand::Mode::check:
      return corvane::checkMode(service, argv[0]);
    case corvane::HelperCommand::Mode::restore:
      return corvane::restoreMode(service, command->dropGone, argv[0]);
    case corvane::HelperCommand::Mode::help:
    case corvane::HelperCommand::Mode::version:
      return 0;  // answered above
    case corvane::HelperCommand::Mode::serve:
      break;
  }
  corvane::followLogFile(std::string(corvane::protocol::kLogFile));
  std::string reason;
  try {
    corvane::serve(service, watch);
    return 0;  // stopped by SIGTERM: a stop, not a failure to be restarted
  } catch (...) {
    reason = corvane::describeCurrentException();
  }
  return startFailed(service.dataDir(), reason,
                     corvane::adminCommand(argv[0], "--check", command->owner));
}
