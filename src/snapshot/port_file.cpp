#include "snapshot/port_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/error.h"
#include "common/protocol.h"
#include "snapshot/file.h"

namespace corvane {

std::string portFileText(std::uint16_t port) {
  return std::to_string(port) + "\n";
}

std::optional<std::uint16_t> parsePortFile(std::string_view bytes) {
  if (!bytes.ends_with('\n')) return std::nullopt;
  bytes.remove_suffix(1);
  return protocol::parsePort(bytes);
}

PortRead readPortFile(const std::string& path) noexcept {
  try {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      const int error = errno;
      if (error == ENOENT) return {std::nullopt, "there is no port file " + path};
      return {std::nullopt, "cannot examine the port file " + path + ": " + std::strerror(error)};
    }
    if (const auto fault = snapshotFileFault(info))
      return {std::nullopt, "the port file " + path + " is " + *fault};
    const std::string bytes = readSnapshotFile(path);
    if (const auto port = parsePortFile(bytes)) return {port, {}};
    return {std::nullopt, "the port file " + path + " names no port from 1 to 65535"};
  } catch (...) {
    try {
      return {std::nullopt,
              "the port file " + path + " cannot be read: " + describeCurrentException()};
    } catch (...) {
      return {};  // out of memory for the words: no port, and no reason to give
    }
  }
}

void storePortFile(const std::string& dir, const std::string& path, std::uint16_t port) {
  // replaceFile flushes the file, renames it into place and flushes the
  // directory: the new port is durable before any service is switched to it.
  replaceFile(dir, path, portFileText(port));
}

void removePortFile(const std::string& dir, const std::string& path) {
  try {
    removeDurably(dir, path);
  } catch (const std::system_error& error) {
    if (error.code().value() != ENOENT) throw;  // none there: nothing to make durable
  }
}

}  // namespace corvane
