// Linux: the kernel's TCP tables of the caller's network namespace.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd.h"
#include "platform/proc_net_tcp.h"

namespace corvane::platform {
namespace {

// The whole file, or its errno value; read in pieces, as /proc files are made
// while they are read and report no size.
int readWhole(const char* path, std::string& text) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::vector<std::string>> readProcTcpTables(std::string& why) {
  std::vector<std::string> tables;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::string text;
    if (const int error = readWhole(path, text)) {
      if (error == ENOENT && std::strcmp(path, "/proc/net/tcp6") == 0) continue;
      why = std::string("cannot read ") + path + ": " + std::strerror(error);
      return std::nullopt;
    }
    tables.push_back(std::move(text));
  }
  return tables;
}

}  // namespace corvane::platform
