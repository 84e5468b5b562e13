/*
 * Checks, without opening a socket, how replies of the kernel's socket lookup are judged and how
 * the requests for them are laid out. Replies are built by hand: the description of a socket
 * becomes a message body, the body gets its header, and messages may then be joined or cut short.
 * Two tables feed them to the parsers for a connection's server side and for its listener. The
 * request tests go the other way and read the produced bytes at fixed offsets.
 */
#include "platform/sock_diag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The kernel's answer about the server side of the probe's connection, from
// 127.0.0.1:40000 to 127.0.0.1:7897, as bytes laid out as Linux sends them.
namespace corvane::platform {
namespace {

constexpr std::uint16_t kPort = 7897;
constexpr std::uint16_t kClientPort = 40000;
constexpr std::uint32_t kSequence = 7;

void putWord(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t word) {
  std::memcpy(bytes.data() + at, &word, 4);
}
void putHalf(std::vector<unsigned char>& bytes, std::size_t at, std::uint16_t half) {
  std::memcpy(bytes.data() + at, &half, 2);
}
// Ports travel in network byte order, high byte first, whatever the host's own order: 7897 is
// written as 0x1E, 0xD9. The words and halves above are in host order, as netlink has its own
// fields.
void putPort(std::vector<unsigned char>& bytes, std::size_t at, std::uint16_t port) {
  bytes[at] = static_cast<unsigned char>(port >> 8);
  bytes[at + 1] = static_cast<unsigned char>(port & 0xFF);
}

// One netlink message: a header (struct nlmsghdr) and `payload`.
std::vector<unsigned char> message(std::uint16_t type, std::uint32_t sequence,
                                   const std::vector<unsigned char>& payload) {
  std::vector<unsigned char> bytes(16, 0);
  // The length leaves out the padding added below, as netlink expects: a body of 72 bytes gives
  // 88. The padding lets a message joined behind this one start at a multiple of four, where a
  // reader that rounds the length up looks for it.
  putWord(bytes, 0, static_cast<std::uint32_t>(16 + payload.size()));
  putHalf(bytes, 4, type);
  putWord(bytes, 8, sequence);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  return bytes;
}

// The defaults describe an accepted, open connection, which the parser must report as held by user
// 502. A row overrides only what it is about; its designated initializers must keep the order of
// these fields.
struct Socket {
  unsigned char family = 2;  // AF_INET; 10 is AF_INET6
  unsigned char state = 1;   // TCP_ESTABLISHED
  std::uint16_t sport = kPort;
  std::uint16_t dport = kClientPort;
  unsigned char source = 1;  // the last byte of 127.0.0.x
  unsigned char destination = 1;
  std::uint32_t uid = 502;
  std::uint32_t inode = 4711;
};

// A struct inet_diag_msg in a SOCK_DIAG_BY_FAMILY message.
std::vector<unsigned char> diagMessage(const Socket& s, std::uint32_t sequence = kSequence) {
  // 72 bytes is the size of struct inet_diag_msg. The ports stand at 4 and 6, followed by two
  // address fields of 16 bytes each at 8 and 24; user and inode are the last two words. What is
  // not set below stays zero.
  std::vector<unsigned char> body(72, 0);
  body[0] = s.family;
  body[1] = s.state;
  putPort(body, 4, s.sport);
  putPort(body, 6, s.dport);
  // IPv4 takes only the first four bytes of the field. Any other family, the row with family 1
  // included, gets the mapped form ::ffff:127.0.0.x, with the marker in bytes 10 and 11 and the
  // address in the last four.
  const auto address = [&](std::size_t at, unsigned char last) {
    const unsigned char four[4] = {127, 0, 0, last};
    if (s.family == 2) {
      std::memcpy(body.data() + at, four, 4);
    } else {
      body[at + 10] = 0xff;
      body[at + 11] = 0xff;
      std::memcpy(body.data() + at + 12, four, 4);
    }
  };
  address(8, s.source);
  address(24, s.destination);
  putWord(body, 64, s.uid);
  putWord(body, 68, s.inode);
  return message(20, sequence, body);
}

// The code travels negated: 2 (ENOENT) is stored as 0xFFFFFFFE, and 0 stays 0, which netlink uses
// as an acknowledgement. The lowest int becomes 0x80000000, its own negation, so the parser
// receives a value that an int cannot negate.
std::vector<unsigned char> errorMessage(int error, std::uint32_t sequence = kSequence) {
  std::vector<unsigned char> body(20, 0);  // struct nlmsgerr: the error and the request's header
  putWord(body, 0, 0u - static_cast<std::uint32_t>(error));  // -error, without overflow
  return message(2, sequence, body);
}

std::vector<unsigned char> join(std::vector<unsigned char> first,
                                const std::vector<unsigned char>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Shortens only the buffer: the header keeps its length, so a reply cut to 60 bytes still claims
// 88.
std::vector<unsigned char> cut(std::vector<unsigned char> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

using Kind = ServerSide::Kind;

struct ReplyRow {
  const char* name;
  std::vector<unsigned char> reply;
  Kind kind;
  // Rows that expect no holder leave this at 0, which is root's number too, so the user means
  // something only together with Kind::held.
  uid_t user = 0;
};

class SockDiagReply : public ::testing::TestWithParam<ReplyRow> {};

TEST_P(SockDiagReply, NamesAHolderOnlyForAnAcceptedOpenConnection) {
  const ReplyRow& r = GetParam();
  const ServerSide side = serverSideInSockDiagReply(r.reply, kPort, kClientPort, kSequence);
  EXPECT_EQ(side.kind, r.kind) << side.why;
  EXPECT_EQ(side.user, r.user);
  // A reason must be given exactly when the kind is unknown; held and pending leave it empty.
  EXPECT_EQ(side.why.empty(), r.kind != Kind::unknown) << side.why;
}

// In states 1 and 3 the inode decides: 4711 gives held, 0 gives pending. In the closing states 4
// and 7 the answer is unknown even with an inode and a user present, so the state has to be looked
// at as well. Where an answer numbered 6 or an acknowledgement comes first, the expected user 502
// can only come from the second message.
INSTANTIATE_TEST_SUITE_P(
    Table, SockDiagReply,
    ::testing::Values(
        ReplyRow{"Established", diagMessage({}), Kind::held, 502},
        ReplyRow{"EstablishedOfRoot", diagMessage({.uid = 0}), Kind::held, 0},
        ReplyRow{"MappedOfADualStackListener", diagMessage({.family = 10}), Kind::held, 502},
        ReplyRow{"SynRecvWithAnInode", diagMessage({.state = 3}), Kind::held, 502},
        ReplyRow{"NotAcceptedYet", diagMessage({.inode = 0}), Kind::pending},
        ReplyRow{"RequestSocket", diagMessage({.state = 3, .uid = 0, .inode = 0}), Kind::pending},
        // Accepted and closed by the listener: a timewait socket in
        // FIN_WAIT2 or TIME_WAIT, which the kernel lists as root's.
        ReplyRow{"ClosedFinWait2", diagMessage({.state = 5, .uid = 0, .inode = 0}), Kind::unknown},
        ReplyRow{"ClosedTimeWait", diagMessage({.state = 6, .uid = 0, .inode = 0}), Kind::unknown},
        ReplyRow{"ClosedFinWait1", diagMessage({.state = 4}), Kind::unknown},
        ReplyRow{"ClosedByTheListenerAlready", diagMessage({.state = 7}), Kind::unknown},
        // No connection found: the kernel's lookup falls back to a listener.
        ReplyRow{"TheListenerInstead", diagMessage({.state = 10, .dport = 0, .destination = 0}),
                 Kind::unknown},
        ReplyRow{"ListeningStateAlone", diagMessage({.state = 10}), Kind::unknown},
        ReplyRow{"AnotherClientPort", diagMessage({.dport = kClientPort + 1}), Kind::unknown},
        ReplyRow{"AnotherLocalPort", diagMessage({.sport = kPort + 1}), Kind::unknown},
        ReplyRow{"AnotherLocalAddress", diagMessage({.source = 2}), Kind::unknown},
        ReplyRow{"AnotherPeerAddress", diagMessage({.destination = 2}), Kind::unknown},
        ReplyRow{"AnotherFamily", diagMessage({.family = 1}), Kind::unknown},
        ReplyRow{"NoSuchSocket", errorMessage(2), Kind::unknown},
        ReplyRow{"Refused", errorMessage(1), Kind::unknown},
        ReplyRow{"AnErrorBeyondAnyErrno", errorMessage(-0x7fffffff - 1), Kind::unknown},
        ReplyRow{"Empty", {}, Kind::unknown},
        ReplyRow{"OnlyAHeader", message(20, kSequence, {}), Kind::unknown},
        ReplyRow{"CutShort", cut(diagMessage({}), 60), Kind::unknown},
        ReplyRow{"Done", message(3, kSequence, {0, 0, 0, 0}), Kind::unknown},
        // Another request's answer is passed over, in either order.
        ReplyRow{"AnotherSequenceFirst",
                 join(diagMessage({.uid = 0}, kSequence - 1), diagMessage({})), Kind::held, 502},
        ReplyRow{"AnotherSequenceAlone", diagMessage({.uid = 0}, kSequence + 1), Kind::unknown},
        ReplyRow{"AnAckFirst", join(errorMessage(0), diagMessage({})), Kind::held, 502}),
    [](const auto& info) { return std::string(info.param.name); });

// The kernel's answer about the listening socket that takes connections to
// 127.0.0.1:7897 (its peer is 0.0.0.0 port 0).
struct ListenerRow {
  const char* name;
  std::vector<unsigned char> reply;
  ListeningSide::Kind kind;
  // User and inode stay 0 in rows that expect none or unknown, so the parser must not pass on what
  // it read from a rejected answer, such as inode 4711 of a listener on another port.
  uid_t user = 0;
  std::uint32_t inode = 0;
};

Socket listening(Socket s) {
  s.state = 10;  // TCP_LISTEN
  s.dport = 0;
  s.destination = 0;
  return s;
}

class SockDiagListenerReply : public ::testing::TestWithParam<ListenerRow> {};

TEST_P(SockDiagListenerReply, NamesOnlyASocketListeningWhereTheConnectionGoes) {
  const ListenerRow& r = GetParam();
  const ListeningSide side = listenerInSockDiagReply(r.reply, kPort, kSequence);
  EXPECT_EQ(side.kind, r.kind) << side.why;
  EXPECT_EQ(side.user, r.user);
  EXPECT_EQ(side.inode, r.inode);
  EXPECT_EQ(side.why.empty(), r.kind != ListeningSide::Kind::unknown) << side.why;
}

using Listening = ListeningSide::Kind;

// A listener bound to 0.0.0.0 (IPv4-mapped for an IPv6 socket).
std::vector<unsigned char> onTheWildcard(const Socket& s) {
  std::vector<unsigned char> reply = diagMessage(listening(s));
  // The local address starts at byte 24, behind 16 bytes of message header and 8 of the body. For
  // IPv4 the bytes 24 to 27 are cleared; otherwise 36 to 39, which keeps the ff ff marker before
  // them and gives ::ffff:0.0.0.0.
  std::memset(reply.data() + 16 + 8 + (s.family == 2 ? 0 : 12), 0, 4);
  return reply;
}

std::vector<unsigned char> dualStackWildcard() {
  std::vector<unsigned char> reply = diagMessage(listening({.family = 10, .uid = 502}));
  std::memset(reply.data() + 16 + 8, 0, 16);  // ::, not ::ffff:0.0.0.0
  return reply;
}

// Error 2 (ENOENT) is a definite answer here and gives none, while error 1 leaves the question
// open. In the connection table above both are unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, SockDiagListenerReply,
    ::testing::Values(
        ListenerRow{"OnLoopback", diagMessage(listening({})), Listening::found, 502, 4711},
        ListenerRow{"OfRoot", diagMessage(listening({.uid = 0})), Listening::found, 0, 4711},
        ListenerRow{"OnTheWildcard", onTheWildcard({}), Listening::found, 502, 4711},
        ListenerRow{"MappedLoopback", diagMessage(listening({.family = 10})), Listening::found, 502,
                    4711},
        ListenerRow{"MappedWildcard", onTheWildcard({.family = 10}), Listening::found, 502, 4711},
        ListenerRow{"DualStackWildcard", dualStackWildcard(), Listening::found, 502, 4711},
        ListenerRow{"NoneListens", errorMessage(2), Listening::none},
        ListenerRow{"AConnectionInstead", diagMessage({}), Listening::unknown},
        ListenerRow{"AnotherPort", diagMessage(listening({.sport = kPort + 1})),
                    Listening::unknown},
        ListenerRow{"AnotherAddress", diagMessage(listening({.source = 2})), Listening::unknown},
        ListenerRow{"AnotherFamily", diagMessage(listening({.family = 1})), Listening::unknown},
        ListenerRow{"Refused", errorMessage(1), Listening::unknown},
        ListenerRow{"Empty", {}, Listening::unknown},
        ListenerRow{"CutShort", cut(diagMessage(listening({})), 60), Listening::unknown},
        ListenerRow{"AnotherSequenceAlone", diagMessage(listening({}), kSequence + 1),
                    Listening::unknown},
        ListenerRow{
            "AnotherSequenceFirst",
            join(diagMessage(listening({.uid = 0}), kSequence - 1), diagMessage(listening({}))),
            Listening::found, 502, 4711}),
    [](const auto& info) { return std::string(info.param.name); });

// The listener is asked for by its own end alone: the peer is 0.0.0.0 port
// 0, which no connection has.
TEST(SockDiagRequest, AsksForTheListenerWithAPeerNoConnectionHas) {
  const std::vector<unsigned char> exact = sockDiagExactRequest(kPort, kClientPort, kSequence);
  const std::vector<unsigned char> request = sockDiagListenerRequest(kPort, kSequence);
  ASSERT_EQ(request.size(), kSockDiagRequestSize);
  // The socket id follows the header (16 bytes) and the first 8 bytes of the body: local port at
  // 0, peer port at 2, local address at 4, peer address at 20.
  const unsigned char* id = request.data() + 16 + 8;
  EXPECT_EQ((id[0] << 8) | id[1], kPort);
  EXPECT_EQ((id[2] << 8) | id[3], 0);
  EXPECT_EQ(std::vector<unsigned char>(id + 20, id + 24), std::vector<unsigned char>(4, 0));
  // Everything else as in the exact lookup of a connection.
  std::vector<unsigned char> same = request;
  // Puts the peer's port and address from the exact request into a copy of the listener request.
  // If the two are equal after that, they differed in no byte other than these six.
  std::copy(exact.begin() + 16 + 8 + 2, exact.begin() + 16 + 8 + 4, same.begin() + 16 + 8 + 2);
  std::copy(exact.begin() + 16 + 8 + 20, exact.begin() + 16 + 8 + 24, same.begin() + 16 + 8 + 20);
  EXPECT_EQ(same, exact);
}

TEST(SockDiagReply, AMessageLongerThanTheReplyIsMalformed) {
  std::vector<unsigned char> reply = diagMessage({});
  // The rest of the message is still the answer that counts as held, so only the length can make
  // it unknown. Here it claims 92 bytes of a reply that has 88.
  putWord(reply, 0, static_cast<std::uint32_t>(reply.size() + 4));
  EXPECT_EQ(serverSideInSockDiagReply(reply, kPort, kClientPort, kSequence).kind, Kind::unknown);
  putWord(reply, 0, 8);  // shorter than its own header
  EXPECT_EQ(serverSideInSockDiagReply(reply, kPort, kClientPort, kSequence).kind, Kind::unknown);
}

// The request asks for exactly the server side: its own end at the port,
// the probe's end as its peer, no dump, no cookie. Offsets are those of
// struct nlmsghdr and struct inet_diag_req_v2.
TEST(SockDiagRequest, AsksForTheServerSideByItsFourTuple) {
  const std::vector<unsigned char> request = sockDiagExactRequest(kPort, kClientPort, kSequence);
  ASSERT_EQ(request.size(), kSockDiagRequestSize);
  std::uint32_t length, sequence, cookie0, cookie1;
  std::uint16_t type, flags;
  std::memcpy(&length, request.data(), 4);
  std::memcpy(&type, request.data() + 4, 2);
  std::memcpy(&flags, request.data() + 6, 2);
  std::memcpy(&sequence, request.data() + 8, 4);
  EXPECT_EQ(length, request.size());
  EXPECT_EQ(type, 20);  // SOCK_DIAG_BY_FAMILY
  EXPECT_EQ(flags, 1);  // NLM_F_REQUEST alone: an exact lookup, not a dump
  EXPECT_EQ(sequence, kSequence);
  const unsigned char* body = request.data() + 16;
  EXPECT_EQ(body[0], 2);  // AF_INET
  EXPECT_EQ(body[1], 6);  // IPPROTO_TCP
  const unsigned char* id = body + 8;
  EXPECT_EQ((id[0] << 8) | id[1], kPort);
  EXPECT_EQ((id[2] << 8) | id[3], kClientPort);
  const std::vector<unsigned char> loopback = {127, 0, 0, 1};
  EXPECT_EQ(std::vector<unsigned char>(id + 4, id + 8), loopback);
  EXPECT_EQ(std::vector<unsigned char>(id + 20, id + 24), loopback);
  std::memcpy(&cookie0, id + 40, 4);
  std::memcpy(&cookie1, id + 44, 4);
  // All ones in both halves turn off the kernel's check of the socket's cookie; another value
  // would have to match the socket found.
  EXPECT_EQ(cookie0, ~0u);  // INET_DIAG_NOCOOKIE
  EXPECT_EQ(cookie1, ~0u);
}

}  // namespace
}  // namespace corvane::platform
