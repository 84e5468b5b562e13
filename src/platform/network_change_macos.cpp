// macOS: notify(3) tells of network configuration changes by the name
// "com.apple.system.config.network_change", which configd posts; the
// library is part of libSystem, so no framework is linked.
//
// The SDK here lacks <notify.h>, so the calls are declared as notify(3)
// gives them. From the manual: notify_register_file_descriptor with flags 0
// makes a new descriptor, and each notice writes the registration's token to
// it as a 4-byte integer in network byte order; notify_cancel ends the
// registration and closes that descriptor, so it is not closed here. Every
// call returns NOTIFY_STATUS_OK, 0, on success.
//
// notifyd writes the tokens without waiting into a pipe of limited size, and
// gives a registration up for good when a write fails (Libnotify's
// notifyd). So the daemon holds a registration only while a snapshot is held
// (SystemWatchEnv::watchChanges), and each drain empties the pipe.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/network_change.h"

extern "C" {
std::uint32_t notify_register_file_descriptor(const char* name, int* notify_fd, int flags,
                                              int* out_token);
std::uint32_t notify_cancel(int token);
}

namespace corvane::platform {
namespace {

constexpr std::uint32_t kNotifyStatusOk = 0;  // NOTIFY_STATUS_OK
constexpr const char* kNetworkChange = "com.apple.system.config.network_change";

}  // namespace

NetworkChangeWatch::NetworkChangeWatch() {
  int fd = -1;
  int token = -1;
  const std::uint32_t status = ::notify_register_file_descriptor(kNetworkChange, &fd, 0, &token);
  if (status != kNotifyStatusOk) {
    why_ = std::string("notify_register_file_descriptor ") + kNetworkChange + ": status " +
           std::to_string(status);
    return;
  }
  fd_ = fd;
  token_ = token;
  // The daemon's children must not inherit it, and drain must not block.
  if (!markCloseOnExec(fd_) || !setNonBlocking(fd_, true)) {
    why_ = std::string("fcntl on the notify descriptor: ") + std::strerror(errno);
    cancel();
  }
}

bool NetworkChangeWatch::drain() {
  return fd_ >= 0 && drainNotifyDescriptor(fd_, token_);
}

void NetworkChangeWatch::cancel() {
  if (fd_ >= 0) ::notify_cancel(token_);
  fd_ = -1;
  token_ = -1;
}

}  // namespace corvane::platform
