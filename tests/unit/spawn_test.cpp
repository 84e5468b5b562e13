#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/socket.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using Args = std::vector<std::string>;

// Runs a shell snippet, which must exit with 0, and returns what it printed;
// the snippet's own arguments follow.
std::string shell(const std::string& script, const Args& extra = {}) {
  Args args = {"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  const ChildRun run = runChild("/bin/sh", args);
  EXPECT_TRUE(exitedWithZero(run.status)) << script << " " << describeEnd(run.status);
  return run.output;
}

TEST(Spawn, ReturnsOutputUntrimmedAndEmptyForSilence) {
  EXPECT_EQ(shell("printf 'Wi-Fi\\n'"), "Wi-Fi\n");
  EXPECT_EQ(shell("true"), "");
}

TEST(Spawn, CollectsOutputFarLargerThanThePipeBuffer) {
  const std::string out = shell("head -c 3000000 /dev/zero | tr '\\0' x; printf end");
  ASSERT_EQ(out.size(), 3000003u);
  EXPECT_EQ(out.substr(out.size() - 4), "xend");
}

TEST(Spawn, JoinsStandardErrorWithStandardOutputInArrivalOrder) {
  EXPECT_EQ(shell("printf 'one\\n'; printf 'two\\n' >&2; printf 'three\\n'"), "one\ntwo\nthree\n");
}

TEST(Spawn, PassesEveryArgumentUnchangedAndUnsplit) {
  const Args tricky = {"Wi-Fi 2", "\"quoted\"", "'single'", "-setwebproxy", "a\\b",
                       "$HOME",   "*",          "",         "  edge  ",     "USB 10/100/1000 LAN"};
  std::string expected;
  for (const auto& arg : tricky) expected += "[" + arg + "]";
  EXPECT_EQ(shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done", tricky), expected);
}

TEST(Spawn, LeaksNoDescriptorIntoTheChild) {
  testing::TempDir dir;
  testing::Standin standin(dir.path());
  standin.writeState({{"services", {testing::serviceState("Wi-Fi")}}});

  // The descriptors the helper holds while serving: a listening socket, a
  // client connection and its peer.
  UniqueFd listener = streamSocket();
  sockaddr_un address;
  socklen_t length;
  ASSERT_TRUE(unixAddress(dir / "s.sock", address, length));
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  UniqueFd client = streamSocket();
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  UniqueFd connection = acceptConnection(listener.get());
  ASSERT_TRUE(connection.valid());

  for (const int fd : {listener.get(), client.get(), connection.get()})
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd << " would leak";
  // Even a descriptor this process holds without close-on-exec stays out.
  UniqueFd inherited(::dup(connection.get()));
  ASSERT_EQ(::fcntl(inherited.get(), F_GETFD) & FD_CLOEXEC, 0);

  runChild(testing::Standin::executable(), {"-listallnetworkservices"});
  const auto descriptors = standin.openDescriptors();
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_TRUE(descriptors[0].empty()) << "the child saw descriptor " << descriptors[0].front();
}

}  // namespace
}  // namespace corvane::platform
