#include "service/socket_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/socket.h"
#include "support/temp_dir.h"

// The socket path is judged by what stands there itself, never by what a
// symbolic link there points to (the tests run as root, like the helper).
namespace corvane {
namespace {

constexpr std::uint32_t kOwner = 501;

void makeSocket(const std::string& path, uid_t uid) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_TRUE(fd.valid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << path;
  ASSERT_EQ(::lchown(path.c_str(), uid, 0), 0);
}

void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

struct Case {
  const char* name;
  std::function<void(const testing::TempDir&, const std::string& path)> arrange;
  SocketPathItem expected;

  friend void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }
};

class ExamineSocketPath : public ::testing::TestWithParam<Case> {};

TEST_P(ExamineSocketPath, JudgesThePathItself) {
  testing::TempDir dir;
  const std::string path = dir / "corvane-proxy-501.sock";
  GetParam().arrange(dir, path);
  struct stat before {};
  const bool existed = ::lstat(path.c_str(), &before) == 0;

  EXPECT_EQ(examineSocketPath(path, kOwner), GetParam().expected);

  struct stat after {};
  EXPECT_EQ(::lstat(path.c_str(), &after) == 0, existed) << "examining changes nothing";
  if (existed) {
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExamineSocketPath,
    ::testing::Values(
        Case{"Nothing", [](const testing::TempDir&, const std::string&) {}, SocketPathItem::absent},
        Case{"RootsSocket",
             [](const testing::TempDir&, const std::string& path) { makeSocket(path, 0); },
             SocketPathItem::stale},
        Case{"OwnersSocket",
             [](const testing::TempDir&, const std::string& path) { makeSocket(path, kOwner); },
             SocketPathItem::stale},
        Case{"ThirdUsersSocket",
             [](const testing::TempDir&, const std::string& path) { makeSocket(path, kOwner + 1); },
             SocketPathItem::foreign},
        Case{"RegularFile",
             [](const testing::TempDir&, const std::string& path) { testing::writeFile(path, ""); },
             SocketPathItem::foreign},
        Case{"Directory",
             [](const testing::TempDir&, const std::string& path) {
               ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
             },
             SocketPathItem::foreign},
        // Followed, a dangling link would look like nothing at all.
        Case{"DanglingSymlink",
             [](const testing::TempDir& dir, const std::string& path) {
               makeLink(dir / "missing", path);
             },
             SocketPathItem::foreign},
        // Followed, this one would look like a stale socket of root's.
        Case{"SymlinkToRootsSocket",
             [](const testing::TempDir& dir, const std::string& path) {
               makeSocket(dir / "other.sock", 0);
               makeLink(dir / "other.sock", path);
             },
             SocketPathItem::foreign}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ExamineSocketPath, APathThatCannotBeExaminedIsForeign) {
  testing::TempDir dir;
  testing::writeFile(dir / "file", "");
  EXPECT_EQ(examineSocketPath(dir / "file" + "/corvane-proxy-501.sock", kOwner),
            SocketPathItem::foreign);
}

TEST(BoundSocketIdentity, OnlyARootSocketStandingAtThePathItself) {
  testing::TempDir dir;
  makeSocket(dir / "root.sock", 0);
  makeSocket(dir / "owner.sock", kOwner);
  makeLink(dir / "root.sock", dir / "link.sock");
  testing::writeFile(dir / "file", "");

  struct stat root {};
  ASSERT_EQ(::lstat((dir / "root.sock").c_str(), &root), 0);
  EXPECT_EQ(boundSocketIdentity(dir / "root.sock"), (FileIdentity{root.st_dev, root.st_ino}));
  EXPECT_FALSE(boundSocketIdentity(dir / "owner.sock"));
  EXPECT_FALSE(boundSocketIdentity(dir / "link.sock"));
  EXPECT_FALSE(boundSocketIdentity(dir / "file"));
  EXPECT_FALSE(boundSocketIdentity(dir / "missing"));
}

TEST(RemoveBoundSocket, RemovesOnlyTheFileThatWasBound) {
  testing::TempDir dir;
  const std::string path = dir / "corvane-proxy-501.sock";
  makeSocket(path, 0);
  const auto bound = boundSocketIdentity(path);
  ASSERT_TRUE(bound);

  // Replaced by another socket at the same path: kept.
  ASSERT_EQ(::rename(path.c_str(), (dir / "moved.sock").c_str()), 0);
  makeSocket(path, 0);
  EXPECT_FALSE(removeBoundSocket(path, *bound));
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);

  // The bound one back in place: removed.
  ASSERT_EQ(::rename((dir / "moved.sock").c_str(), path.c_str()), 0);
  EXPECT_TRUE(removeBoundSocket(path, *bound));
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(removeBoundSocket(path, *bound));
}

TEST(ProbeSocket, OnlyARefusedConnectShowsAStaleSocket) {
  testing::TempDir dir;
  // Bound and listening, with nobody accepting: a live helper, busy or not.
  UniqueFd live(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string livePath = dir / "live.sock";
  std::memcpy(address.sun_path, livePath.c_str(), livePath.size() + 1);
  ASSERT_EQ(::bind(live.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(live.get(), 1), 0);
  // A file whose socket was closed without removing it: what a killed
  // helper leaves.
  makeSocket(dir / "stale.sock", 0);

  EXPECT_EQ(platform::probeSocket(livePath), platform::SocketProbe::answers);
  if (!platform::kFullQueueRefusesConnect) {
    // Its queue full: still alive, never taken for stale. (Where such a
    // connect is refused outright, it cannot be told from a stale socket.)
    std::vector<UniqueFd> queued;
    for (int i = 0; i < 4; ++i) {
      queued.emplace_back(::socket(AF_UNIX, SOCK_STREAM, 0));
      ASSERT_EQ(::fcntl(queued.back().get(), F_SETFL, O_NONBLOCK), 0);
      ::connect(queued.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    EXPECT_EQ(platform::probeSocket(livePath), platform::SocketProbe::answers);
  }
  EXPECT_EQ(platform::probeSocket(dir / "stale.sock"), platform::SocketProbe::refused);
  EXPECT_EQ(platform::probeSocket(dir / "missing.sock"), platform::SocketProbe::gone);
}

}  // namespace
}  // namespace corvane
