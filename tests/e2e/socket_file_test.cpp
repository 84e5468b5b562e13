// The control socket file /var/run/corvane-proxy-<owner>.sock: made for the
// owner alone, a stale one replaced, anything else at the path refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "e2e/client.h"
#include "e2e/expect.h"
#include "e2e/files.h"
#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

void expectOwnersSocket(const std::string& path) {
  const PathState state = inspect(path);
  EXPECT_TRUE(S_ISSOCK(state.mode)) << state;
  EXPECT_EQ(state.mode & 07777, 0600u);
  EXPECT_EQ(state.uid, kOwner);
  EXPECT_EQ(state.gid, 0u);
}

TEST(SocketFile, BelongsToTheOwnerAndGroup0WithMode0600) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.startServing(kOwner));
  expectOwnersSocket(sandbox.socketPath(kOwner));
}

TEST(SocketFile, OutlivesAKilledHelperAndIsReplacedByTheNextOne) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.startServing(kOwner));
  sandbox.stop();
  EXPECT_TRUE(S_ISSOCK(inspect(sandbox.socketPath(kOwner)).mode)) << "removed at exit";

  ASSERT_TRUE(sandbox.startServing(kOwner));
  expectOwnersSocket(sandbox.socketPath(kOwner));
  EXPECT_EQ(request(sandbox.socketPath(kOwner), kOwner, "status\n").reply, "OFF\n");
}

TEST(SocketFile, AnotherHelperForTheSameOwnerEndsWithStatus3AndTheFirstIsStillServed) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.startServing(kOwner));
  const PathState before = inspect(sandbox.socketPath(kOwner));

  const HelperExit second = sandbox.runAnother({"--owner", std::to_string(kOwner)});
  EXPECT_EQ(second.status, 3);
  EXPECT_TRUE(second.out.starts_with("Corvane proxy helper initialization failed\n")) << second.out;
  EXPECT_NE(
      second.out.find("start failed: a daemon already serves /var/run/corvane-proxy-501.sock"),
      std::string::npos)
      << second.out;

  EXPECT_EQ(inspect(sandbox.socketPath(kOwner)).inode, before.inode);
  EXPECT_EQ(request(sandbox.socketPath(kOwner), kOwner, "status\n").reply, "OFF\n");
  EXPECT_TRUE(sandbox.running());
}

class StaleSocket : public ::testing::TestWithParam<uid_t> {};

TEST_P(StaleSocket, IsReplacedByALiveOne) {
  Sandbox sandbox;
  makeStaleSocket(sandbox.socketPath(kOwner), GetParam(), 0755);

  ASSERT_TRUE(sandbox.startServing(kOwner));
  expectOwnersSocket(sandbox.socketPath(kOwner));
  EXPECT_EQ(request(sandbox.socketPath(kOwner), kOwner, "status\n").reply, "OFF\n");
}

INSTANTIATE_TEST_SUITE_P(LeftByAnEarlierRun, StaleSocket, ::testing::Values(0, kOwner),
                         [](const ::testing::TestParamInfo<uid_t>& info) {
                           return info.param == 0 ? std::string("Roots") : "OwnersOwn";
                         });

struct Occupant {
  const char* name;
  std::function<void(const Sandbox&, const std::string& path)> arrange;
  std::string reason;  // the second line of the refusal names it

  friend void PrintTo(const Occupant& row, std::ostream* out) { *out << row.name; }
};

class OccupiedSocketPath : public ::testing::TestWithParam<Occupant> {};

TEST_P(OccupiedSocketPath, EndsTheStartWithStatus3AndLeavesTheItemAlone) {
  Sandbox sandbox;
  GetParam().arrange(sandbox, sandbox.socketPath(kOwner));
  const auto run = inspectTree(sandbox.runDir());

  sandbox.start({"--owner", std::to_string(kOwner)});
  expectStartFailure(sandbox.waitExit(), GetParam().reason);
  EXPECT_EQ(inspectTree(sandbox.runDir()), run);
}

// One row for the outcome; which items are refused is tested with
// examineSocketPath. Judged by the link itself: a helper that looked through
// it would see an acceptable root-owned socket and remove the link.
INSTANTIATE_TEST_SUITE_P(
    Table, OccupiedSocketPath,
    ::testing::Values(Occupant{"SymlinkToRootsSocket",
                               [](const Sandbox& sandbox, const std::string& path) {
                                 makeStaleSocket(sandbox.runDir() + "/other.sock", 0, 0600);
                                 makeSymlink("other.sock", path);
                               },
                               "something else stands at /var/run/corvane-proxy-501.sock"}),
    [](const ::testing::TestParamInfo<Occupant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::e2e
