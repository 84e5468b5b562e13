#include "call_log.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "io.h"

namespace corvane::standin {

std::string callLine(const std::vector<std::string>& args, const std::vector<int>& fds,
                     const std::vector<std::string>& standard) {
  const nlohmann::json line = {{"args", args}, {"fds", fds}, {"std", standard}};
  // Arguments need not be UTF-8; the line must still be written.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::int64_t appendCall(const std::string& path, const std::string& line) {
  Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw SetupError("cannot open the call log " + path + ": " + ::strerror(errno));
  // One write, so lines of concurrent calls never interleave.
  const ssize_t written = ::write(fd.get(), line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) {
    throw SetupError("cannot append to the call log " + path);
  }
  std::int64_t lines = 0;
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SetupError("cannot read the call log " + path + ": " + ::strerror(errno));
    }
    if (n == 0) return lines;
    lines += std::count(buffer, buffer + n, '\n');
    offset += n;
  }
}

}  // namespace corvane::standin
