#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "helper/owner.h"
#include "helper/service.h"

namespace {

constexpr std::string_view kStartFailure = "Corvane proxy helper initialization failed\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--owner") return 2;
  const auto owner = corvane::parseOwner(argv[2]);
  if (!owner) return 2;
  try {
    corvane::CorvaneProxyService(*owner).run();
  } catch (...) {
    // The error itself is never printed: the message is the whole report.
  }
  const ssize_t ignored = ::write(STDERR_FILENO, kStartFailure.data(), kStartFailure.size());
  (void)ignored;
  return 3;
}
