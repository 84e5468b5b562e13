#include "platform/network_change.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
