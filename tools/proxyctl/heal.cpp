#include "heal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "admin_hint.h"
#include "common/protocol.h"
#include "complain.h"
#include "live_settings.h"
#include "platform/endpoint_holder.h"
#include "platform/socket.h"
#include "request.h"
#include "switched_port.h"
#include "text/unicode.h"
#include "watch/endpoint.h"

namespace corvane::proxyctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProbeTimeout = std::chrono::milliseconds(500);
constexpr auto kProbePause = std::chrono::milliseconds(250);

Endpoint unknown(std::string& why, const char* what, int error) {
  why = std::string(what) + ": " + std::strerror(error);
  return Endpoint::unknown;
}

Endpoint fromError(int error, std::string& why) {
  if (error == 0) return Endpoint::listening;
  if (error == ECONNREFUSED) return Endpoint::silent;
  return unknown(why, "cannot connect to the local proxy endpoint", error);
}

// Whose listener the local proxy endpoint has.
struct Holder {
  enum Kind { none, owner, stranger, unknown } kind = none;
  std::string text;  // who the stranger is, as far as the system tells, or why it cannot tell
};

// On a terminal, says what heal is waiting for while it gives a proxy that
// is starting its grace period; elsewhere (launchd, scripts) it stays quiet.
class GraceNotice {
 public:
  GraceNotice() : shown_(::isatty(STDERR_FILENO) == 1) {}
  GraceNotice(const GraceNotice&) = delete;
  GraceNotice& operator=(const GraceNotice&) = delete;
  void tick(const std::string& endpoint, Clock::duration left) {
    if (!shown_) return;
    // Rounded up, so that it counts down to 1 and not to 0.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    std::fprintf(stderr,
                 "\r\033[Kheal: nothing of yours listens at %s yet; waiting for your proxy to "
                 "start, %llds left",
                 endpoint.c_str(), static_cast<long long>(seconds));
    ticked_ = true;
  }
  // Before anything else is printed, so that it starts on a clean line.
  void clear() {
    if (ticked_) std::fputs("\r\033[K", stderr);
    ticked_ = false;
  }
  ~GraceNotice() { clear(); }

 private:
  bool shown_;
  bool ticked_ = false;
};

}  // namespace

Endpoint probeLocalProxy(std::uint16_t port, std::chrono::milliseconds timeout, std::string& why) {
  const UniqueFd fd = platform::nonBlockingTcpSocket();
  if (!fd.valid()) return unknown(why, "socket", errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, std::string(protocol::kLocalHost).c_str(), &address.sin_addr) != 1) {
    return unknown(why, "inet_pton", EINVAL);
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return Endpoint::listening;
  }
  if (errno != EINPROGRESS && errno != EINTR) return fromError(errno, why);
  pollfd ready{fd.get(), POLLOUT, 0};
  int polled;
  do {
    polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  } while (polled < 0 && errno == EINTR);
  if (polled < 0) return unknown(why, "poll", errno);
  // Nothing on loopback answers slowly except a listener whose queue is
  // full; whose it is, the caller finds out.
  if (polled == 0) return Endpoint::slow;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return unknown(why, "getsockopt", errno);
  }
  return fromError(error, why);
}

std::string userText(uid_t uid, const char* name) {
  if (name == nullptr) return "user ID " + std::to_string(uid);
  // The account database is not this user's to trust: a name could carry
  // control sequences for the terminal.
  return "user ID " + std::to_string(uid) + " (" + text::escapeForTerminal(name) + ")";
}

namespace {

std::string userName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return userText(uid, entry == nullptr ? nullptr : entry->pw_name);
}

// The endpoint judged as the daemon judges it (platform::endpointHolder):
// the socket that a connection to 127.0.0.1:port reaches counts, and root's
// and the system accounts' are trusted as the owner's is (watch::standingOf).
// A listener that has not accepted the connection is a stranger's, or cannot
// be told yet.
Holder lookAtEndpoint(uid_t owner, std::uint16_t port) {
  Holder holder;
  std::string why;
  const auto found = platform::endpointHolder(port, why);
  if (!found) return {Holder::unknown, why};
  for (const uid_t user : found->users) {
    if (watch::standingOf(user, owner) == watch::Standing::stranger)
      return {Holder::stranger, userName(user)};
  }
  if (!found->undecided.empty()) return {Holder::unknown, found->undecided};
  if (!found->users.empty()) return {Holder::owner, {}};
  if (found->complete) return holder;
  // Nothing of the owner's takes the connection, and the system hides the
  // other users' sockets: something that accepts it is someone else's.
  if (probeLocalProxy(port, kProbeTimeout, why) == Endpoint::listening) {
    return {Holder::stranger, "another user's process (this system shows only your own)"};
  }
  return holder;
}

}  // namespace

int heal(uid_t owner, std::chrono::milliseconds grace) {
  // The helper serves one user, whose settings only that user's heal may
  // give back; anyone else's does nothing, quietly.
  if (::getuid() != owner) return 0;
  const Answer status = ask(owner, protocol::kStatus);
  if (!status.reached) {
    complain(unreachedMessage(status));
    return kExitUnreachable;
  }
  if (status.reply == protocol::kOff) {
    std::puts("OFF: nothing to give back");
    return 0;
  }
  if (status.reply != protocol::kOn) {
    complain("unexpected reply from the helper: " + status.reply);
    return kExitFailed;
  }

  // The port the services really point at: the proxy that serves them is
  // the one to judge, whatever the helper was last asked for.
  std::optional<std::uint16_t> port = switchedPort(readLiveSettings(std::string(kNetworkSetup)));
  if (!port) {
    const auto target = askTarget(owner);
    port = target ? target->port : protocol::kLocalPort;
  }
  const std::string endpointText = protocol::localEndpoint(*port);
  // A proxy that is just starting gets the grace period to start listening.
  // A listener counts only when it is the owner's own (or root's, or a system
  // account's): the proxy settings are the whole machine's, so whoever else
  // held the port would read every user's proxied traffic. Who holds it cannot be told is borne
  // as long as nobody is.
  const auto deadline = Clock::now() + grace;
  Holder holder;
  GraceNotice notice;
  for (;;) {
    holder = lookAtEndpoint(owner, *port);
    if (holder.kind == Holder::owner) {
      notice.clear();
      std::printf("ON: the local proxy at %s is alive; nothing to do\n", endpointText.c_str());
      return 0;
    }
    if (holder.kind == Holder::stranger) break;
    const auto now = Clock::now();
    if (now >= deadline) break;
    notice.tick(endpointText, deadline - now);
    std::this_thread::sleep_for(std::min<Clock::duration>(kProbePause, deadline - now));
  }
  notice.clear();

  std::string state = "nothing listens at " + endpointText;
  if (holder.kind == Holder::stranger) {
    state =
        endpointText + " is held by " + holder.text + ", not by the proxy of " + userName(owner);
  } else if (holder.kind == Holder::unknown) {
    state = "who holds " + endpointText + " cannot be told (" + holder.text + ")";
  }
  const Answer restored = ask(owner, protocol::kRestore);
  if (!restored.ok()) {
    const bool failed = restored.reached && restored.reply == protocol::kFailed;
    complain(state + ", but your own proxy settings could not be given back (" +
             (restored.reached ? "the helper replied " + restored.reply : restored.why) + ")" +
             (failed ? adminHint(owner) : hintLines(restored)));
    return kExitFailed;
  }
  std::printf("%s: your own proxy settings were given back\n", state.c_str());
  return 0;
}

}  // namespace corvane::proxyctl
