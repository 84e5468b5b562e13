// A stand-in for a local proxy: listens at 127.0.0.1:7897 and accepts and
// drops every connection. Meant to run in a sandbox with a network namespace
// of its own, never beside a real proxy.
//
//   loopback-listener [--bind ADDRESS [--v6only]] [--after SECONDS] [-- COMMAND [ARG...]]
//
// Alone it listens until killed. With a command it starts listening, then
// runs the command (PATH searched) and ends with its status; --after starts
// the command first and listens only SECONDS later. --bind takes an IPv4 or
// IPv6 address (by default 127.0.0.1); --v6only makes an IPv6 socket take no
// IPv4 connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/fd.h"

extern char** environ;

namespace {

using corvane::UniqueFd;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "loopback-listener: %s: %s\n", what, std::strerror(errno));
  std::exit(70);
}

struct Bind {
  const char* address = "127.0.0.1";
  bool v6only = false;
};

UniqueFd listenAtLocalProxy(const Bind& bind) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const bool ipv6 = ::inet_pton(AF_INET, bind.address, &v4.sin_addr) != 1;
  if (ipv6 && ::inet_pton(AF_INET6, bind.address, &v6.sin6_addr) != 1) die("not an address");
  UniqueFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) die("socket");
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) die("setsockopt");
  const int v6only = bind.v6only ? 1 : 0;
  if (ipv6 && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0)
    die("setsockopt IPV6_V6ONLY");
  v4.sin_family = AF_INET;
  v4.sin_port = htons(7897);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(7897);
  const int bound = ipv6 ? ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&v6), sizeof v6)
                         : ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  if (bound != 0) die("bind");
  if (::listen(fd.get(), 16) != 0) die("listen");
  std::printf(ipv6 ? "listening at [%s]:7897\n" : "listening at %s:7897\n", bind.address);
  std::fflush(stdout);
  return fd;
}

// The child's exit status once it has ended.
std::optional<int> ended(pid_t child) {
  if (child < 0) return std::nullopt;
  int status = 0;
  const pid_t got = ::waitpid(child, &status, WNOHANG);
  if (got < 0) die("waitpid");
  if (got == 0) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  double after = 0;
  Bind bind;
  int at = 1;
  if (at + 1 < argc && std::string_view(argv[at]) == "--bind") {
    bind.address = argv[at + 1];
    at += 2;
    if (at < argc && std::string_view(argv[at]) == "--v6only") {
      bind.v6only = true;
      ++at;
    }
  }
  if (at + 1 < argc && std::string_view(argv[at]) == "--after") {
    after = std::strtod(argv[at + 1], nullptr);
    at += 2;
  }
  const bool withCommand = at + 1 < argc && std::string_view(argv[at]) == "--";
  if (at < argc && !withCommand) {
    std::fputs(
        "usage: loopback-listener [--bind ADDRESS [--v6only]] [--after SECONDS] "
        "[-- COMMAND [ARG...]]\n",
        stderr);
    return 64;
  }

  UniqueFd listener;
  if (after == 0) listener = listenAtLocalProxy(bind);
  pid_t child = -1;
  if (withCommand) {
    const int error =
        ::posix_spawnp(&child, argv[at + 1], nullptr, nullptr, argv + at + 1, environ);
    if (error != 0) {
      errno = error;
      die("cannot start the command");
    }
  }
  const auto listenAt = std::chrono::steady_clock::now() + std::chrono::duration<double>(after);
  for (;;) {
    if (const auto status = ended(child)) return *status;
    if (!listener.valid() && std::chrono::steady_clock::now() >= listenAt) {
      listener = listenAtLocalProxy(bind);
    }
    if (!listener.valid()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd ready{listener.get(), POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0)
      UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
}
