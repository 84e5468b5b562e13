// Serving: one short request per connection, answered for the owner alone,
// one connection at a time, whatever the clients do.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/client.h"
#include "e2e/files.h"
#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using namespace std::chrono_literals;

class ServingHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    started_ = sandbox_.startServing(kOwner);
    ASSERT_TRUE(started_);
  }

  void TearDown() override {
    if (!started_) return;
    const bool serving = sandbox_.running();
    const HelperExit exit = sandbox_.stop();
    EXPECT_TRUE(serving) << "the helper ended while serving, with status " << exit.status;
    // Nothing is ever logged, however a connection went.
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, "");
  }

  std::string socket() const { return sandbox_.socketPath(kOwner); }

  ClientResult ask(const std::string& bytes, ClientOptions options = {}) {
    return request(socket(), kOwner, bytes, options);
  }

  Sandbox sandbox_;
  bool started_ = false;
};

struct Exchange {
  const char* name;
  std::string bytes;
  std::optional<std::string> reply;  // nothing: closed without a reply
  ClientOptions options = {};

  friend void PrintTo(const Exchange& row, std::ostream* out) { *out << row.name; }
};

class OwnersRequest : public ServingHelper, public ::testing::WithParamInterface<Exchange> {};

TEST_P(OwnersRequest, IsAnsweredOrClosedSilently) {
  const ClientResult result = ask(GetParam().bytes, GetParam().options);
  ASSERT_EQ(result.connectError, 0);
  ASSERT_FALSE(result.timedOut) << "the helper held the connection open";
  if (GetParam().reply) {
    EXPECT_EQ(result.reply, *GetParam().reply);
  } else {
    EXPECT_TRUE(result.closedWithoutReply()) << result;
  }
  EXPECT_EQ(ask("status\n").reply, "OFF\n") << "the owner is not served afterwards";
}

const std::string kOff = "OFF\n";
const std::string kInvalid = "ERR_invalid_action\n";
const std::string kNbsp = "\xc2\xa0";  // U+00A0, a space separator

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnersRequest,
    ::testing::Values(
        Exchange{"StatusWithLineFeed", "status\n", kOff}, Exchange{"BareStatus", "status", kOff},
        Exchange{"SurroundingBlanks", " \t\r\n status \x0b\x0c\r\n", kOff},
        Exchange{"StatusPaddedTo32Bytes", "status" + std::string(26, ' '), kOff},
        Exchange{"StatusPaddedTo33Bytes", "status" + std::string(27, ' '), std::nullopt},
        Exchange{"StatusPaddedTo33BytesOfUnicode", "status" + repeat(kNbsp, 13) + " ",
                 std::nullopt},
        Exchange{"HundredBytes", std::string(100, 'x'), std::nullopt},
        Exchange{"StatusThenShutDownSending", "status", kOff, {.hangup = Hangup::writeSideOnly}},
        Exchange{"NothingThenShutDownSending",
                 "",
                 std::nullopt,
                 {.send = false, .hangup = Hangup::writeSideOnly}},
        // One row for each outcome: what the request text itself may be is
        // tested with decodeRequest, the words with the dispatcher.
        Exchange{"UpperCase", "STATUS", kInvalid},
        // The whole read is the request, a NUL inside it too.
        Exchange{"TrailingNul", std::string("status\0", 7), kInvalid},
        Exchange{"ByteFF", "status\xff", std::nullopt}),
    [](const ::testing::TestParamInfo<Exchange>& info) { return std::string(info.param.name); });

TEST_F(ServingHelper, StatusTellsWhetherAnythingIsAtTheSnapshotPath) {
  EXPECT_EQ(ask("status\n").reply, "OFF\n");
  // Only existence counts, not what is there.
  testing::writeFile(sandbox_.snapshotPath(), "not a snapshot");
  EXPECT_EQ(ask("status\n").reply, "ON\n");
  ASSERT_EQ(::unlink(sandbox_.snapshotPath().c_str()), 0);
  EXPECT_EQ(ask("status\n").reply, "OFF\n");
  // The existence test follows a symbolic link: a dangling one is nothing.
  makeSymlink("missing", sandbox_.snapshotPath());
  EXPECT_EQ(ask("status\n").reply, "OFF\n");
}

TEST_F(ServingHelper, WhyIsAnsweredToTheOwnerAndClosedForEveryoneElse) {
  EXPECT_EQ(ask("why\n").reply, "none\n");
  changeMode(socket(), 0666);
  for (const uid_t peer : {uid_t{0}, kStranger}) {
    const ClientResult result = request(socket(), peer, "why\n");
    EXPECT_TRUE(result.closedWithoutReply()) << peer << ": " << result;
  }
}

TEST_F(ServingHelper, VersionIsAnsweredToTheOwnerAndClosedForEveryoneElse) {
  EXPECT_EQ(ask("version\n").reply, CORVANE_VERSION "\n");
  EXPECT_EQ(ask("Version\n").reply, kInvalid);
  changeMode(socket(), 0666);
  for (const uid_t peer : {uid_t{0}, kStranger}) {
    const ClientResult result = request(socket(), peer, "version\n");
    EXPECT_TRUE(result.closedWithoutReply()) << peer << ": " << result;
  }
}

TEST_F(ServingHelper, OtherUsersCannotReachTheSocketFile) {
  const ClientResult result = request(socket(), kStranger, "status\n");
  EXPECT_EQ(result.connectError, EACCES);
}

TEST_F(ServingHelper, PeersOtherThanTheOwnerAreClosedWithoutReply) {
  // Root passes the 0600 socket file; the helper itself must turn it away.
  const ClientResult root = request(socket(), 0, "status\n");
  EXPECT_TRUE(root.closedWithoutReply()) << "root: " << root;
  // With the file opened to everybody only the helper's own check is left.
  changeMode(socket(), 0666);
  for (const uid_t peer : {uid_t{0}, kStranger, uid_t{500}, uid_t{65534}}) {
    const ClientResult result = request(socket(), peer, "status\n");
    EXPECT_EQ(result.connectError, 0) << peer;
    EXPECT_TRUE(result.closedWithoutReply()) << peer << ": " << result;
  }
  EXPECT_EQ(ask("status\n").reply, "OFF\n");
}

TEST_F(ServingHelper, SilentClientIsDroppedAfterThreeSecondsWhileOthersWaitTheirTurn) {
  PendingRequest silent(socket(), kOwner, "", {.send = false});
  // Its reply goes to a vanished peer: the helper must survive the broken pipe.
  PendingRequest hungUp(socket(), kOwner, "status\n", {.hangup = Hangup::afterWrite});
  PendingRequest next(socket(), kOwner, "status\n");

  const ClientResult dropped = silent.finish();
  EXPECT_TRUE(dropped.closedWithoutReply()) << dropped;
  EXPECT_GE(dropped.elapsed, 2500ms) << "dropped before its receive time-out";
  EXPECT_EQ(hungUp.finish().connectError, 0);
  const ClientResult served = next.finish();
  EXPECT_EQ(served.reply, "OFF\n");
  EXPECT_GE(served.elapsed, 2500ms) << "served while the silent client held the server";
  EXPECT_EQ(ask("status\n").reply, "OFF\n");
}

TEST_F(ServingHelper, ConnectionsInQuickSuccessionAreAllServed) {
  // More than the listen queue holds; the later ones wait in connect().
  std::vector<std::unique_ptr<PendingRequest>> burst;
  for (int i = 0; i < 12; ++i) {
    burst.push_back(std::make_unique<PendingRequest>(socket(), kOwner, "status\n"));
  }
  for (auto& pending : burst) EXPECT_EQ(pending->finish().reply, "OFF\n");
}

}  // namespace
}  // namespace corvane::e2e
