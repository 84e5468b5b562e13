// corvane-proxyctl: asks the proxy helper one question and prints its answer.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "helper/owner.h"
#include "platform/socket.h"

namespace {

constexpr int kUsage = 2;
constexpr int kUnreachable = 3;
constexpr const char* kNoReply = "the helper closed the connection without a reply";

int usage() {
  std::fputs("usage: corvane-proxyctl status|enable|restore [--owner UID]\n", stderr);
  return kUsage;
}

int unreachable(const std::string& why) {
  std::fprintf(stderr, "corvane-proxyctl: %s\n", why.c_str());
  return kUnreachable;
}

// Shows on a terminal that a long request is still being worked on; the
// helper may take many seconds on a Mac with many services.
class Progress {
 public:
  explicit Progress(std::string_view word) : word_(word), shown_(::isatty(STDERR_FILENO) == 1) {}
  void tick() {
    if (!shown_) return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
    std::fprintf(stderr, "\r%.*s: waiting for the helper (%llds)", static_cast<int>(word_.size()),
                 word_.data(), static_cast<long long>(elapsed.count()));
    ticked_ = true;
  }
  ~Progress() {
    if (ticked_) std::fputs("\r\033[K", stderr);
  }

 private:
  std::string_view word_;
  bool shown_;
  bool ticked_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Reads the reply to its end, without a time limit.
bool readReply(int fd, std::string_view word, std::string& reply) {
  Progress progress(word);
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 1000);
    if (polled == 0) {
      progress.tick();
      continue;
    }
    if (polled < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    char chunk[256];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      // A helper that closes without reading all we sent resets the
      // connection; with nothing received that is a close without a reply.
      return errno == ECONNRESET && reply.empty();
    }
    reply.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return usage();
  const std::string_view word = argv[1];
  if (word != "status" && word != "enable" && word != "restore") return usage();
  uid_t owner = ::getuid();
  if (argc == 4) {
    const std::string_view digits = argv[3];
    const auto parsed = corvane::parseOwner(digits);
    if (std::string_view(argv[2]) != "--owner" || !parsed ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      return usage();
    owner = *parsed;
  }

  const std::string path = "/var/run/corvane-proxy-" + std::to_string(owner) + ".sock";
  sockaddr_un address;
  socklen_t length;
  if (!corvane::platform::unixAddress(path, address, length)) return unreachable("bad socket path");
  const corvane::UniqueFd fd = corvane::platform::streamSocket();
  if (!fd.valid()) return unreachable(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
    return unreachable("cannot reach the helper at " + path + ": " + std::strerror(errno));
  corvane::platform::suppressSigpipe(fd.get());
  if (corvane::platform::sendNoSignal(fd.get(), word.data(), word.size()) !=
      static_cast<ssize_t>(word.size())) {
    // The helper closes on a peer it does not serve, possibly before we send.
    if (errno == EPIPE || errno == ECONNRESET) return unreachable(kNoReply);
    return unreachable(std::string("cannot send the request: ") + std::strerror(errno));
  }

  std::string reply;
  if (!readReply(fd.get(), word, reply))
    return unreachable(std::string("cannot read the reply: ") + std::strerror(errno));
  if (reply.empty()) return unreachable(kNoReply);
  if (reply.back() == '\n') reply.pop_back();

  std::printf("%s\n", reply.c_str());
  if (reply == "ON" || reply == "OFF" || reply == "OK") return 0;
  if (reply.starts_with("ERR_")) return 1;
  return unreachable("unexpected reply from the helper");
}
