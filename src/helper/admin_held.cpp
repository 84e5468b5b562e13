#include "helper/admin_held.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/failure.h"
#include "networksetup/listing.h"
#include "snapshot/file.h"
#include "snapshot/json.h"
#include "text/unicode.h"

namespace corvane {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
}

void complain(const std::string& line) {
  std::fprintf(stderr, "corvane-proxyhelper: %s\n", line.c_str());
}

std::string describeCurrent() {
  // A reason may quote a service name, which is the user's own text, and a
  // failed call's text may quote the tool's output.
  return text::escapeForTerminal(describeCurrentException());
}

std::string askOrStopTheDaemon(std::uint32_t owner) {
  return "ask it with 'corvane-proxyctl restore' as user " + std::to_string(owner) +
         ", or stop it with '" + std::string(kStopDaemon) + "' and start it again afterwards with '" +
         std::string(kStartDaemon) + "'";
}

std::string adminCommand(std::string_view program, std::string_view mode, std::uint32_t owner) {
  return std::string(program) + " " + std::string(mode) + " --owner " + std::to_string(owner);
}

std::string notAllowed(const CorvaneProxyService& service) {
  if (::geteuid() != 0) return "must be run as root";
  if (service.owner() < kSmallestOwner)
    return "user id " + std::to_string(service.owner()) + " is below " +
           std::to_string(kSmallestOwner) + ": the helper serves no such user";
  return {};
}

Found readHeld(CorvaneProxyService& service, Held& held, std::string& why) {
  const std::string path = service.backup();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT) return Found::nothing;
    why = "cannot examine the snapshot file " + path + ": " + std::strerror(error);
    return Found::unsafe;
  }
  // The daemon's own reader: what it refuses, the check refuses in its words.
  std::string bytes;
  try {
    bytes = readSnapshotFile(path);
  } catch (const HelperFailure&) {
    why = describeCurrent() + "; the daemon refuses to read it";
    return Found::unsafe;
  } catch (...) {
    why = "the snapshot file " + path + " cannot be read as a snapshot: " + describeCurrent();
    return Found::failed;
  }
  try {
    held.snapshot = decodeSnapshot(bytes);
  } catch (...) {
    why = "the snapshot file " + path + " cannot be read as a snapshot: " + describeCurrent();
    return Found::failed;
  }
  try {
    const std::string listing = service.network({"-listallnetworkservices"});
    held.findings =
        judgeRecords(held.snapshot, serviceNames(listing), disabledServiceNames(listing));
  } catch (...) {
    why = "cannot list the network services: " + describeCurrent();
    return Found::failed;
  }
  return Found::held;
}

}  // namespace corvane
