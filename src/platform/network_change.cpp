// The part of the network-change watch that is the same everywhere.
#include "platform/network_change.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace corvane::platform {

bool notifyTokensInclude(const unsigned char* bytes, std::size_t size, int token) {
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes + at, 4);
    if (ntohl(word) == static_cast<std::uint32_t>(token)) return true;
  }
  return false;
}

bool drainNotifyDescriptor(int fd, int token) {
  bool noticed = false;
  unsigned char buffer[4096];  // a multiple of the 4-byte token
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      noticed = notifyTokensInclude(buffer, static_cast<std::size_t>(got), token) || noticed;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return noticed;  // EAGAIN: all read
  }
}

NetworkChangeWatch::NetworkChangeWatch(NetworkChangeWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      token_(std::exchange(other.token_, -1)),
      why_(std::move(other.why_)) {}

NetworkChangeWatch& NetworkChangeWatch::operator=(NetworkChangeWatch&& other) noexcept {
  if (this != &other) {
    cancel();
    fd_ = std::exchange(other.fd_, -1);
    token_ = std::exchange(other.token_, -1);
    why_ = std::move(other.why_);
  }
  return *this;
}

NetworkChangeWatch::~NetworkChangeWatch() {
  cancel();
}

}  // namespace corvane::platform
