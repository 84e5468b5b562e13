#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/fd.h"

// Where macOS and Linux differ for sockets and peer credentials. Every
// descriptor made here is close-on-exec so that no child process inherits
// it.
namespace corvane::platform {

// Longest socket path we accept, in bytes, whatever the platform's own limit:
// it must fit, with its zero byte, into macOS's 104-byte sun_path less one.
inline constexpr std::size_t kMaxSocketPathBytes = 102;

// Fills a Unix-domain address for `path` and its length for bind/connect.
// Returns false when the path is longer than kMaxSocketPathBytes or holds a
// zero byte.
bool unixAddress(std::string_view path, sockaddr_un& address, socklen_t& length);

// A new AF_UNIX stream socket, close-on-exec; invalid on failure (errno set).
UniqueFd streamSocket();

// A new non-blocking TCP/IPv4 socket, close-on-exec; invalid on failure.
UniqueFd nonBlockingTcpSocket();

// accept() without asking for the peer address; the result is close-on-exec
// and blocking even when the listener is not (macOS hands the listener's
// O_NONBLOCK on). Invalid on failure, errno set: EAGAIN or EWOULDBLOCK from a
// non-blocking listener means nobody is waiting.
UniqueFd acceptConnection(int listener);

// Receive time-out on a connection; the result is not examined by callers.
bool setReceiveTimeout(int fd, long seconds);
// Send time-out on a connection (SO_SNDTIMEO, setsockopt(2)): a blocking
// send that cannot go on for that long returns what it sent, or fails.
bool setSendTimeout(int fd, long seconds);

// Makes writes to a vanished peer fail instead of raising SIGPIPE, where the
// platform offers a per-socket switch (macOS). Elsewhere sendNoSignal covers it.
bool suppressSigpipe(int fd);

// One write that never raises SIGPIPE.
ssize_t sendNoSignal(int fd, const void* data, std::size_t size);

// What a connection attempt finds at the Unix-domain socket `path`. The one
// probe for the daemon's start and the administrator's modes alike.
enum class SocketProbe {
  answers,  // a listener accepts, or its queue is full where the system says so
  refused,  // a socket file on which no one listens: left by a stopped process
  gone,     // nothing is at the path
  unknown,  // the connect failed otherwise (errno set): nothing can be concluded
};

// Connects without blocking and closes at once; no byte is sent, and a live
// listener busy with a long request does not hold the caller up. Only a
// refused connect shows a socket to be stale; its owner alone says nothing
// about that. A path too long for an address is unknown, with ENAMETOOLONG.
SocketProbe probeSocket(std::string_view path);

// Whether a connect to a Unix-domain socket whose listen queue is full is
// refused outright, as if nothing listened (macOS), rather than left pending
// (Linux).
#if defined(__APPLE__)
inline constexpr bool kFullQueueRefusesConnect = true;
#else
inline constexpr bool kFullQueueRefusesConnect = false;
#endif

// Has a listening TCP socket hand over only connections whose client has
// sent something, for `seconds` (Linux's TCP_DEFER_ACCEPT): how a listener
// hides from a watch that sends nothing, which the tests play. False, errno
// ENOTSUP, where the system has no such option (macOS).
bool deferAccepting(int fd, int seconds);

// The peer's effective user id, or nothing when the system cannot tell.
std::optional<uid_t> peerUid(int fd);

}  // namespace corvane::platform
