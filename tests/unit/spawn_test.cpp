#include "networksetup/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <system_error>

#include "common/failure.h"
#include "platform/socket.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// Runs a shell snippet through the runner; the snippet's own arguments follow.
std::string shell(const std::string& script, const ToolArgs& extra = {}) {
  ToolArgs args = {"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  return runTool("/bin/sh", args);
}

TEST(Runner, ReturnsOutputUntrimmedAndEmptyForSilence) {
  EXPECT_EQ(shell("printf 'Wi-Fi\\n'"), "Wi-Fi\n");
  EXPECT_EQ(shell("true"), "");
}

TEST(Runner, CollectsOutputFarLargerThanThePipeBuffer) {
  const std::string out = shell("head -c 3000000 /dev/zero | tr '\\0' x; printf end");
  ASSERT_EQ(out.size(), 3000003u);
  EXPECT_EQ(out.substr(out.size() - 4), "xend");
}

TEST(Runner, JoinsStandardErrorWithStandardOutputInArrivalOrder) {
  EXPECT_EQ(shell("printf 'one\\n'; printf 'two\\n' >&2; printf 'three\\n'"), "one\ntwo\nthree\n");
}

TEST(Runner, RefusesAnyEndButExitZero) {
  EXPECT_THROW(shell("printf 'Enabled: Yes\\n'; exit 1"), HelperFailure);
  EXPECT_THROW(shell("exit 4"), HelperFailure);
  EXPECT_THROW(shell("kill -9 $$"), HelperFailure);
  EXPECT_THROW(shell("kill -TERM $$"), HelperFailure);
}

TEST(Runner, MissingToolGivesThePlatformError) {
  try {
    runTool("/nonexistent/networksetup", {"-listallnetworkservices"});
    FAIL() << "a missing tool must not run";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
  } catch (...) {
    FAIL() << "a missing tool must give the platform's error, not the helper's own";
  }
}

TEST(Runner, InvalidUtf8OutputBecomesTheEmptyText) {
  EXPECT_EQ(shell("printf 'Wi-Fi\\n\\377\\n'"), "");
  EXPECT_EQ(shell("printf '\\300\\200'"), "");                // overlong NUL
  EXPECT_EQ(shell("printf '\\355\\240\\200'"), "");           // surrogate
  EXPECT_EQ(shell("printf 'Caf\\303\\251'"), "Caf\xc3\xa9");  // valid two-byte letter stays
}

TEST(Runner, PassesEveryArgumentUnchangedAndUnsplit) {
  const ToolArgs tricky = {
      "Wi-Fi 2", "\"quoted\"", "'single'", "-setwebproxy", "a\\b",
      "$HOME",   "*",          "",         "  edge  ",     "USB 10/100/1000 LAN"};
  std::string expected;
  for (const auto& arg : tricky) expected += "[" + arg + "]";
  EXPECT_EQ(shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done", tricky), expected);
}

TEST(Runner, LeaksNoDescriptorIntoTheChild) {
  testing::TempDir dir;
  testing::Standin standin(dir.path());
  standin.writeState({{"services", {testing::serviceState("Wi-Fi")}}});

  // The descriptors the helper holds while serving: a listening socket, a
  // client connection and its peer.
  UniqueFd listener = platform::streamSocket();
  sockaddr_un address;
  socklen_t length;
  ASSERT_TRUE(platform::unixAddress(dir / "s.sock", address, length));
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  UniqueFd client = platform::streamSocket();
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  UniqueFd connection = platform::acceptConnection(listener.get());
  ASSERT_TRUE(connection.valid());

  for (const int fd : {listener.get(), client.get(), connection.get()})
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd << " would leak";
  // Even a descriptor this process holds without close-on-exec stays out.
  UniqueFd inherited(::dup(connection.get()));
  ASSERT_EQ(::fcntl(inherited.get(), F_GETFD) & FD_CLOEXEC, 0);

  runTool(testing::Standin::executable(), {"-listallnetworkservices"});
  const auto descriptors = standin.openDescriptors();
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_TRUE(descriptors[0].empty()) << "the child saw descriptor " << descriptors[0].front();
}

}  // namespace
}  // namespace corvane
