#include "platform/network_change.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/fd.h"

namespace corvane::platform {
namespace {

struct TokenRow {
  const char* name;
  std::vector<unsigned char> bytes;
  int token;
  bool expected;
};

class NotifyTokens : public ::testing::TestWithParam<TokenRow> {};

TEST_P(NotifyTokens, AreReadInNetworkByteOrder) {
  const TokenRow& r = GetParam();
  EXPECT_EQ(notifyTokensInclude(r.bytes.data(), r.bytes.size(), r.token), r.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotifyTokens,
    ::testing::Values(TokenRow{"One", {0, 0, 0, 7}, 7, true},
                      TokenRow{"AllFourBytesCount", {1, 2, 3, 4}, 0x01020304, true},
                      TokenRow{"HostOrderIsNotIt", {4, 3, 2, 1}, 0x01020304, false},
                      TokenRow{"AnotherRegistrations", {0, 0, 0, 8}, 7, false},
                      TokenRow{"AmongOthers", {0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 9}, 7, true},
                      TokenRow{"NotAcrossTokenBoundaries", {0, 0, 0, 0, 7, 0, 0, 0}, 0x700, false},
                      TokenRow{"PartialAtTheEnd", {0, 0, 0, 8, 0, 0, 0}, 0, false},
                      TokenRow{"Nothing", {}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The system writes one 4-byte token per notice into a non-blocking pipe,
// and gives the registration up for good once a write fails. One drain
// empties even a full pipe, so that the next notice finds room and is heard.
TEST(NotifyDrain, EmptiesAFullPipeAndHearsTheNextNotice) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  for (const int fd : ends) ASSERT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);
  const unsigned char token[4] = {0, 0, 0, 7};
  const auto post = [&] { return ::write(writeEnd.get(), token, 4) == 4; };
  std::size_t posted = 0;
  while (post()) ++posted;
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_GE(posted, 1024u) << "a pipe of at least 4 KiB";

  EXPECT_TRUE(drainNotifyDescriptor(readEnd.get(), 7));
  EXPECT_TRUE(post()) << "the pipe still full after a drain";
  EXPECT_TRUE(drainNotifyDescriptor(readEnd.get(), 7));
  EXPECT_FALSE(drainNotifyDescriptor(readEnd.get(), 7)) << "nothing left";
  for (std::size_t n = 0; n < posted; ++n) ASSERT_TRUE(post()) << "room for a full pipe again";
  EXPECT_FALSE(drainNotifyDescriptor(readEnd.get(), 8)) << "another registration's tokens";
}

// Where the system sends notices, the descriptor must suit the daemon's poll
// loop; where it sends none, the watch must say so and never report one.
TEST(NetworkChangeWatch, DescriptorSuitsThePollLoopOrIsMissingWithAReason) {
  NetworkChangeWatch watch;
  const int fd = watch.fd();
  if (fd < 0) {
    EXPECT_FALSE(watch.why().empty());
  } else {
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  }
  // Returns at once, notice or not.
  watch.drain();
  NetworkChangeWatch moved(std::move(watch));
  EXPECT_EQ(moved.fd(), fd);
  EXPECT_EQ(watch.fd(), -1);  // NOLINT(bugprone-use-after-move): moved from on purpose
  EXPECT_FALSE(watch.drain());
}

}  // namespace
}  // namespace corvane::platform
