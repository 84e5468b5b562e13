#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "common/owner.h"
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
  if (argc != 3 || std::string_view(argv[1]) != "--owner") return 2;
  const auto owner = corvane::parseOwner(argv[2]);
  if (!owner) return 2;
  try {
    corvane::CorvaneProxyService(*owner).run();
    return 0;  // stopped by SIGTERM: a stop, not a failure to be restarted
  } catch (...) {
    // The error itself is never printed: the message is the whole report.
  }
  return startFailed();
}
