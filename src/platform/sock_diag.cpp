/*
 * Builds the two sock_diag lookup requests and turns the reply's bytes into a ServerSide or a
 * ListeningSide; nothing is sent or received here. Both requests come from exactRequest and differ
 * only in the peer they name. On the way back, findMessage walks the netlink messages to the one
 * with the caller's sequence number; judgeMessage or listenerInSockDiagReply then checks that it
 * describes the socket asked for before its user is taken. The ports and sequence number given to
 * a reader must therefore be those its request was built with.
 */
#include "platform/sock_diag.h"

#include <cerrno>
#include <cstring>

#include "platform/loopback.h"

namespace corvane::platform {
namespace {

// Linux's numbers, whatever the platform that parses them.
constexpr std::uint16_t kNlmsgError = 2;         // NLMSG_ERROR
constexpr std::uint16_t kNlmsgDone = 3;          // NLMSG_DONE
constexpr std::uint16_t kSockDiagByFamily = 20;  // SOCK_DIAG_BY_FAMILY
constexpr std::uint16_t kNlmRequest = 1;         // NLM_F_REQUEST
constexpr unsigned char kAfInet = 2;
constexpr unsigned char kAfInet6 = 10;
constexpr unsigned char kIpprotoTcp = 6;
constexpr unsigned char kTcpEstablished = 1;  // include/net/tcp_states.h
constexpr unsigned char kTcpSynRecv = 3;
constexpr unsigned char kTcpListen = 10;
constexpr int kEnoent = 2;

constexpr std::size_t kHeaderSize = 16;   // struct nlmsghdr
// findMessage hands out no payload shorter than this, so the fixed offsets below are read without
// further checks: the last field, kInode, ends at 68 + 4 = 72.
constexpr std::size_t kMessageSize = 72;  // struct inet_diag_msg

// Offsets in struct inet_diag_msg; the sockid starts at 4.
constexpr std::size_t kFamily = 0, kState = 1, kSourcePort = 4, kDestinationPort = 6, kSource = 8,
                      kDestination = 24, kUid = 64, kInode = 68;

// memcpy, because the reply's bytes need not be aligned for a 32-bit read. The netlink header, the
// user and the inode are in host order; only ports and addresses are in network order.
std::uint32_t hostWord(const unsigned char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}
std::uint16_t hostHalf(const unsigned char* at) {
  std::uint16_t half;
  std::memcpy(&half, at, 2);
  return half;
}
// High byte first on every host: the bytes 0x1F 0x90 are port 8080.
std::uint16_t networkHalf(const unsigned char* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}
void putHostWord(unsigned char* at, std::uint32_t word) {
  std::memcpy(at, &word, 4);
}
void putNetworkHalf(unsigned char* at, std::uint16_t half) {
  at[0] = static_cast<unsigned char>(half >> 8);
  at[1] = static_cast<unsigned char>(half & 0xFF);
}

ServerSide unknown(std::string why) {
  return {ServerSide::Kind::unknown, 0, std::move(why)};
}

std::string connectionText(std::uint16_t port, std::uint16_t clientPort) {
  return "the connection from 127.0.0.1:" + std::to_string(clientPort) +
         " to 127.0.0.1:" + std::to_string(port);
}

ServerSide judgeMessage(const unsigned char* message, std::uint16_t port,
                        std::uint16_t clientPort) {
  // A dual-stack listener's connection is reported as AF_INET6 with 16-byte addresses, so both
  // families are taken. Another family is measured as 16 too, but `family` rejects it before its
  // addresses are looked at.
  const std::size_t addressSize = message[kFamily] == kAfInet ? 4 : 16;
  const bool family = message[kFamily] == kAfInet || message[kFamily] == kAfInet6;
  if (!family || !isIpv4Loopback(message + kSource, addressSize) ||
      !isIpv4Loopback(message + kDestination, addressSize) ||
      networkHalf(message + kSourcePort) != port ||
      networkHalf(message + kDestinationPort) != clientPort) {
    // A lookup that finds no connection falls back to whatever listens.
    return unknown("the system names another socket than the server side of " +
                   connectionText(port, clientPort) + " (state " + std::to_string(message[kState]) +
                   ")");
  }
  // Tested before the inode: a timewait socket has inode 0 as well and would otherwise pass for a
  // connection still waiting to be accepted, which the caller would ask about again.
  const unsigned char state = message[kState];
  if (state != kTcpEstablished && state != kTcpSynRecv) {
    return unknown("the server side of " + connectionText(port, clientPort) +
                   " is not open (state " + std::to_string(state) +
                   "): its listener closed it at once");
  }
  // Without an inode the reply's user is not yet an accepting process's, so it is not passed on.
  // The 0 returned here is a filler, not root: `user` counts only with Kind::held.
  if (hostWord(message + kInode) == 0) return {ServerSide::Kind::pending, 0, {}};
  return {ServerSide::Kind::held, static_cast<uid_t>(hostWord(message + kUid)), {}};
}

// The request for the socket whose own end is 127.0.0.1:port and whose peer
// is `peer` (4 bytes), port peerPort.
std::vector<unsigned char> exactRequest(std::uint16_t port, const unsigned char* peer,
                                        std::uint16_t peerPort, std::uint32_t sequence) {
  // Zero-filled, so what is not written below stays 0: the extensions, the interface and the last
  // 12 bytes of each 16-byte address field, of which IPv4 uses the first 4.
  std::vector<unsigned char> request(kSockDiagRequestSize, 0);
  unsigned char* header = request.data();
  putHostWord(header, static_cast<std::uint32_t>(kSockDiagRequestSize));
  const std::uint16_t type = kSockDiagByFamily, flags = kNlmRequest;
  std::memcpy(header + 4, &type, 2);
  std::memcpy(header + 6, &flags, 2);
  putHostWord(header + 8, sequence);
  unsigned char* body = request.data() + kHeaderSize;  // struct inet_diag_req_v2
  body[0] = kAfInet;
  body[1] = kIpprotoTcp;
  putHostWord(body + 4, ~0u);    // idiag_states: every state
  unsigned char* id = body + 8;  // struct inet_diag_sockid
  // Source means the server's own end, the reverse of the client's view: for a client on 50000
  // connected to 8080, 8080 goes first and 50000 second.
  putNetworkHalf(id, port);
  putNetworkHalf(id + 2, peerPort);
  const unsigned char loopback[4] = {127, 0, 0, 1};
  std::memcpy(id + 4, loopback, 4);  // idiag_src[0]
  std::memcpy(id + 20, peer, 4);     // idiag_dst[0]
  putHostWord(id + 40, ~0u);         // idiag_cookie: INET_DIAG_NOCOOKIE
  putHostWord(id + 44, ~0u);
  return request;
}

// The one message of the reply to `sequence`, or why there is none: the
// message's payload (at least kMessageSize bytes) or nullptr, with `why` set.
const unsigned char* findMessage(std::span<const unsigned char> reply, std::uint32_t sequence,
                                 const std::string& what, std::string& why) {
  // `at` never passes reply.size(), since the step at the loop's end is checked first; the
  // unsigned subtraction therefore cannot wrap, even for an empty reply.
  std::size_t at = 0;
  while (reply.size() - at >= kHeaderSize) {
    const unsigned char* header = reply.data() + at;
    const std::uint32_t length = hostWord(header);
    // The length counts the header itself. Below 16, payloadSize would wrap to a huge value;
    // beyond what is left, the payload would be read past the reply's end.
    if (length < kHeaderSize || length > reply.size() - at) {
      why = "a malformed sock_diag reply";
      return nullptr;
    }
    const unsigned char* payload = header + kHeaderSize;
    const std::size_t payloadSize = length - kHeaderSize;
    const std::uint16_t type = hostHalf(header + 4);
    if (hostWord(header + 8) == sequence) {
      if (type == kSockDiagByFamily) {
        if (payloadSize >= kMessageSize) return payload;
        why = "a short sock_diag reply";
        return nullptr;
      }
      if (type == kNlmsgError) {
        if (payloadSize < 4) {
          why = "a short sock_diag error";
          return nullptr;
        }
        // struct nlmsgerr: a negative errno value, 0 for an acknowledgement.
        std::int32_t code;
        std::memcpy(&code, payload, 4);
        // listenerInSockDiagReply compares against this exact wording to tell "no such socket"
        // from other failures, so the two texts must change together.
        if (code == -kEnoent) {
          why = "the system has no " + what;
          return nullptr;
        }
        // Linux error numbers stay below 4096. The lower bound also keeps the most negative 32-bit
        // value, which has no positive counterpart, from being negated.
        if (code < 0 && code > -4096) {
          why = std::string("sock_diag: ") + std::strerror(-code);
          return nullptr;
        }
        // A positive or out-of-range code is reported as a bare number. 0, an acknowledgement,
        // falls through, and the search goes on with the next message.
        if (code != 0) {
          why = "sock_diag: error " + std::to_string(code);
          return nullptr;
        }
      }
      if (type == kNlmsgDone) break;
    }
    // Each message starts on a 4-byte boundary (NLMSG_ALIGN).
    const std::size_t next = (static_cast<std::size_t>(length) + 3) & ~std::size_t{3};
    // The last message may come without its padding: with length 18 and 18 bytes left, next is 20,
    // and the walk ends instead of stepping past the end.
    if (next > reply.size() - at) break;
    at += next;
  }
  why = "sock_diag gave no answer";
  return nullptr;
}

// An address a socket may be bound to and take connections to 127.0.0.1 at.
bool takesLoopback(const unsigned char* message) {
  const unsigned char* source = message + kSource;
  if (message[kFamily] == kAfInet) return isIpv4Loopback(source, 4) || isIpv4Wildcard(source, 4);
  if (message[kFamily] != kAfInet6) return false;
  // The IPv6 wildcard, ::, is 16 zero bytes; a dual-stack listener bound to it takes IPv4
  // connections too.
  const unsigned char none[16] = {};
  return isIpv4Loopback(source, 16) || isIpv4Wildcard(source, 16) ||
         std::memcmp(source, none, 16) == 0;
}

}  // namespace

std::vector<unsigned char> sockDiagExactRequest(std::uint16_t port, std::uint16_t clientPort,
                                                std::uint32_t sequence) {
  const unsigned char loopback[4] = {127, 0, 0, 1};
  return exactRequest(port, loopback, clientPort, sequence);
}

std::vector<unsigned char> sockDiagListenerRequest(std::uint16_t port, std::uint32_t sequence) {
  const unsigned char none[4] = {};
  return exactRequest(port, none, 0, sequence);
}

ServerSide serverSideInSockDiagReply(std::span<const unsigned char> reply, std::uint16_t port,
                                     std::uint16_t clientPort, std::uint32_t sequence) {
  std::string why;
  const unsigned char* message =
      findMessage(reply, sequence, "server side of " + connectionText(port, clientPort), why);
  // A connection the system does not have is also unknown here, told apart only by `why`; a
  // missing listener gets a kind of its own.
  if (message == nullptr) return unknown(why);
  return judgeMessage(message, port, clientPort);
}

ListeningSide listenerInSockDiagReply(std::span<const unsigned char> reply, std::uint16_t port,
                                      std::uint32_t sequence) {
  const std::string what = "socket listening at 127.0.0.1:" + std::to_string(port);
  // Starts as unknown with user 0 and inode 0, so a failing return below needs to set only `why`.
  ListeningSide side;
  const unsigned char* message = findMessage(reply, sequence, what, side.why);
  if (message == nullptr) {
    if (side.why == "the system has no " + what) {
      side.kind = ListeningSide::Kind::none;
      side.why.clear();
    }
    return side;
  }
  // The destination is not compared, as a listening socket has no peer. The state test turns away
  // a connection that happens to use the same port.
  if (message[kState] != kTcpListen || networkHalf(message + kSourcePort) != port ||
      !takesLoopback(message)) {
    side.why = "the system names another socket than the one listening at 127.0.0.1:" +
               std::to_string(port) + " (state " + std::to_string(message[kState]) + ")";
    return side;
  }
  side.kind = ListeningSide::Kind::found;
  side.user = static_cast<uid_t>(hostWord(message + kUid));
  side.inode = hostWord(message + kInode);
  return side;
}

}  // namespace corvane::platform
