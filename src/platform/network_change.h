#pragma once

#include <cstddef>
#include <string>

// A descriptor that becomes readable when the Mac's network configuration
// changes (a service appears, an interface comes up), for the daemon's poll
// loop. Where the system offers no such notice (Linux), the watch has no
// descriptor and the daemon relies on its periodic listing alone.
namespace corvane::platform {

class NetworkChangeWatch {
 public:
  // Registers for the notice; on failure, or where there is none, fd() is
  // -1 and why() says why.
  NetworkChangeWatch();
  ~NetworkChangeWatch();
  NetworkChangeWatch(const NetworkChangeWatch&) = delete;
  NetworkChangeWatch& operator=(const NetworkChangeWatch&) = delete;
  NetworkChangeWatch(NetworkChangeWatch&& other) noexcept;
  NetworkChangeWatch& operator=(NetworkChangeWatch&& other) noexcept;

  // Non-blocking and close-on-exec; -1 when there is no notice.
  int fd() const { return fd_; }
  const std::string& why() const { return why_; }

  // Reads everything pending on fd(), without blocking; true when it held a
  // notice of this registration. For when poll finds fd() readable: changes
  // come in bursts and are coalesced, so one drain covers them all.
  bool drain();

 private:
  void cancel();

  int fd_ = -1;
  int token_ = -1;
  std::string why_;
};

// Whether `bytes`, read from a notify(3) descriptor, hold `token`: the system
// writes each notice as the registration's 4-byte token in network byte
// order. A partial token at the end is ignored.
bool notifyTokensInclude(const unsigned char* bytes, std::size_t size, int token);

// Reads everything pending on the non-blocking notify(3) descriptor `fd`;
// true when it held `token`. One call empties even a full descriptor, so
// that the next notice finds room.
bool drainNotifyDescriptor(int fd, int token);

}  // namespace corvane::platform
