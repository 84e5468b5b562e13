#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/socket.h"

// The daemon's listener is non-blocking; each connection it accepts must be
// blocking (its reads wait under a time-out) and close-on-exec, on every
// platform.
namespace corvane::platform {
namespace {

TEST(AcceptConnection, FromANonBlockingListenerIsBlockingAndCloseOnExec) {
  UniqueFd listener = nonBlockingTcpSocket();
  ASSERT_TRUE(listener.valid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);

  errno = 0;
  EXPECT_FALSE(acceptConnection(listener.get()).valid());
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << "errno " << errno;

  UniqueFd client(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  pollfd waiting{listener.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
  const UniqueFd connection = acceptConnection(listener.get());
  ASSERT_TRUE(connection.valid());
  EXPECT_NE(::fcntl(connection.get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(connection.get(), F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
}  // namespace corvane::platform
