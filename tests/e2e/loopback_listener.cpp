// A stand-in for a local proxy: listens at 127.0.0.1:7897 (or --port) and accepts every
// connection, keeping it open until its peer closes it, as a proxy does.
// Meant to run in a sandbox with a network namespace of its own, never
// beside a real proxy.
//
//   loopback-listener [--bind ADDRESS [--v6only]] [--port PORT] [--after SECONDS]
//                     [--drop | --reset] [--defer] [--workers UID[,UID...]] [--tell]
//                     [--idle COUNT] [-- COMMAND [ARG...]]
//
// Alone it listens until killed. With a command it starts listening, then
// runs the command (PATH searched) and ends with its status; --after starts
// the command first and listens only SECONDS later. --bind takes an IPv4 or
// IPv6 address (by default 127.0.0.1); --v6only makes an IPv6 socket take no
// IPv4 connection. --drop closes each connection as soon as it is accepted,
// as a listener does that only wants to look like one; --reset closes it with
// a reset instead. --defer has the system hand over only a connection whose
// client has spoken (TCP_DEFER_ACCEPT), as a listener does that hides from a
// watch that sends nothing. --workers makes the listener as this process's
// user, then serves it only from one child per UID, each run as that user
// (as a server whose root master forks workers that drop to their own
// accounts). --tell writes "accepted" on a line of its own for each
// connection it accepts, so that a test knows when the watch has looked.
// --idle holds COUNT
// more sockets (connected pairs on another loopback port) that do nothing:
// a busy machine's socket table.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
#include <vector>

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
  unsigned short port = 7897;
  bool defer = false;
};

// What becomes of each accepted connection.
enum class Treat { hold, drop, reset };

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
  v4.sin_port = htons(bind.port);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(bind.port);
  const int bound = ipv6 ? ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&v6), sizeof v6)
                         : ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  if (bound != 0) die("bind");
  const int deferSeconds = 60;
  if (bind.defer && ::setsockopt(fd.get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds,
                                 sizeof deferSeconds) != 0)
    die("setsockopt TCP_DEFER_ACCEPT");
  if (::listen(fd.get(), 16) != 0) die("listen");
  std::printf(ipv6 ? "listening at [%s]:%u\n" : "listening at %s:%u\n", bind.address,
              static_cast<unsigned>(bind.port));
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

// `count` idle sockets: connections to a listener of their own, accepted.
std::vector<UniqueFd> idleSockets(long count) {
  if (count <= 0) return {};
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) die("getrlimit");
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) die("setrlimit");
  std::vector<UniqueFd> held;
  UniqueFd listener;
  sockaddr_in address{};
  for (long made = 0; made + 2 <= count; made += 2) {
    // A listener of its own for each 20,000 sockets: the ephemeral ports run
    // out long before 50,000 connections to one address and port.
    if (made % 20'000 == 0) {
      listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      address = {};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      if (!listener.valid() ||
          ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
              0 ||
          ::listen(listener.get(), 1024) != 0 ||
          ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        die("the idle sockets' listener");
      }
    }
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client.valid() ||
        ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      die("an idle connection");
    UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!server.valid()) die("accept an idle connection");
    held.push_back(std::move(client));
    held.push_back(std::move(server));
  }
  return held;
}

// Takes what is offered: a new connection, treated as `treat` says; bytes
// from a kept one, read and let go; its end, which closes it.
void serve(int listener, Treat treat, bool tell, std::vector<UniqueFd>& open) {
  std::vector<pollfd> ready = {{listener, POLLIN, 0}};
  for (const UniqueFd& connection : open) ready.push_back({connection.get(), POLLIN, 0});
  if (::poll(ready.data(), ready.size(), 50) <= 0) return;
  for (std::size_t at = ready.size(); at-- > 1;) {
    if (ready[at].revents == 0) continue;
    char bytes[4096];
    if (::read(ready[at].fd, bytes, sizeof bytes) <= 0) open.erase(open.begin() + (at - 1));
  }
  if (ready[0].revents != 0) {
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) return;
    if (tell) {
      std::puts("accepted");
      std::fflush(stdout);
    }
    if (treat == Treat::reset) {
      const linger now{1, 0};  // close sends a reset
      ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    if (treat == Treat::hold) open.push_back(std::move(connection));
  }
}

// One child per user in `users` ("102,502"), each serving `listener` as that
// user, and ending with this process.
void startWorkers(const char* users, int listener, Treat treat, bool tell) {
  for (const char* at = users; *at != '\0';) {
    char* end = nullptr;
    const long uid = std::strtol(at, &end, 10);
    if (end == at || uid < 0) die("--workers: not a user ID");
    const pid_t child = ::fork();
    if (child < 0) die("fork");
    if (child == 0) {
      const uid_t user = static_cast<uid_t>(uid);
      if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
        die("become the worker's user");
      // Set after the change of user, which clears it.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die("prctl");
      std::vector<UniqueFd> open;
      for (;;) serve(listener, treat, tell, open);
    }
    at = *end == ',' ? end + 1 : end;
  }
}

}  // namespace

int main(int argc, char** argv) {
  double after = 0;
  Bind bind;
  Treat treat = Treat::hold;
  const char* workers = nullptr;
  bool tell = false;
  long idle = 0;
  int at = 1;
  bool usage = false;
  for (; at < argc && std::string_view(argv[at]) != "--"; ++at) {
    const std::string_view option = argv[at];
    const bool valued = at + 1 < argc;
    if (option == "--bind" && valued) {
      bind.address = argv[++at];
    } else if (option == "--port" && valued) {
      const long port = std::strtol(argv[++at], nullptr, 10);
      if (port < 1 || port > 65535) {
        usage = true;
        break;
      }
      bind.port = static_cast<unsigned short>(port);
    } else if (option == "--v6only") {
      bind.v6only = true;
    } else if (option == "--after" && valued) {
      after = std::strtod(argv[++at], nullptr);
    } else if (option == "--drop") {
      treat = Treat::drop;
    } else if (option == "--reset") {
      treat = Treat::reset;
    } else if (option == "--tell") {
      tell = true;
    } else if (option == "--defer") {
      bind.defer = true;
    } else if (option == "--workers" && valued) {
      workers = argv[++at];
    } else if (option == "--idle" && valued) {
      idle = std::strtol(argv[++at], nullptr, 10);
    } else {
      usage = true;
      break;
    }
  }
  const bool withCommand = at + 1 < argc && std::string_view(argv[at]) == "--";
  if (usage || (at < argc && !withCommand)) {
    std::fputs(
        "usage: loopback-listener [--bind ADDRESS [--v6only]] [--port PORT] [--after SECONDS] "
        "[--drop | --reset] [--defer] [--workers UID[,UID...]] [--tell] [--idle COUNT] "
        "[-- COMMAND [ARG...]]\n",
        stderr);
    return 64;
  }

  const std::vector<UniqueFd> idleHeld = idleSockets(idle);
  UniqueFd listener;
  if (after == 0) listener = listenAtLocalProxy(bind);
  if (workers != nullptr) {
    if (!listener.valid() || withCommand) die("--workers: only with a listener of its own");
    startWorkers(workers, listener.get(), treat, tell);
    for (;;) ::pause();  // the master holds the listener and accepts nothing
  }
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
  std::vector<UniqueFd> open;
  for (;;) {
    if (const auto status = ended(child)) return *status;
    if (!listener.valid() && std::chrono::steady_clock::now() >= listenAt) {
      listener = listenAtLocalProxy(bind);
    }
    if (!listener.valid()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    serve(listener.get(), treat, tell, open);
  }
}
