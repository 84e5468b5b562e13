#include "helper/socket_path.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "platform/fd.h"
#include "support/temp_dir.h"

// The socket path is judged by what stands there itself, never by what a
// symbolic link there points to (the tests run as root, like the helper).
namespace corvane {
namespace {

constexpr std::uint32_t kOwner = 501;

void makeSocket(const std::string& path, uid_t uid) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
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

TEST(BoundSocketIsInPlace, OnlyARootSocketStandingAtThePathItself) {
  testing::TempDir dir;
  makeSocket(dir / "root.sock", 0);
  makeSocket(dir / "owner.sock", kOwner);
  makeLink(dir / "root.sock", dir / "link.sock");
  testing::writeFile(dir / "file", "");

  EXPECT_TRUE(boundSocketIsInPlace(dir / "root.sock"));
  EXPECT_FALSE(boundSocketIsInPlace(dir / "owner.sock"));
  EXPECT_FALSE(boundSocketIsInPlace(dir / "link.sock"));
  EXPECT_FALSE(boundSocketIsInPlace(dir / "file"));
  EXPECT_FALSE(boundSocketIsInPlace(dir / "missing"));
}

}  // namespace
}  // namespace corvane
