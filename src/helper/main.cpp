#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "helper/admin.h"
#include "helper/command_line.h"
#include "helper/server.h"
#include "helper/service.h"
#include "platform/descriptors.h"

namespace {

constexpr std::string_view kStartFailure = "Corvane proxy helper initialization failed\n";

int startFailed() {
  const ssize_t ignored = ::write(STDERR_FILENO, kStartFailure.data(), kStartFailure.size());
  (void)ignored;
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor: a closed 0, 1 or 2 would otherwise be
  // taken by the listening socket or a pipe. If that cannot be prevented the
  // helper does not start; the message then reaches standard error only if
  // that is open (a closed one just refuses the write).
  if (!corvane::platform::openStandardDescriptors()) return startFailed();
  if (argc < 1) return 2;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto command = corvane::parseCommandLine(args);
  if (!command) return 2;
  corvane::CorvaneProxyService service(command->owner);
  const corvane::WatchSettings watch{std::chrono::seconds(command->watchInterval),
                                     std::chrono::seconds(command->watchGrace),
                                     std::chrono::seconds(command->servicesInterval)};
  switch (command->mode) {
    case corvane::HelperCommand::Mode::check:
      return corvane::checkMode(service, argv[0]);
    case corvane::HelperCommand::Mode::restore:
      return corvane::restoreMode(service, command->dropGone, argv[0]);
    case corvane::HelperCommand::Mode::serve:
      break;
  }
  try {
    corvane::serve(service, watch);
    return 0;  // stopped by SIGTERM: a stop, not a failure to be restarted
  } catch (...) {
    // The error itself is never printed: the message is the whole report.
  }
  return startFailed();
}
