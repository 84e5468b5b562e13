#include "platform/dir_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"

// The lock that lets one daemon, or one administrator's restore, run at a
// time: held on a root-only file in the data directory, never on anything
// another user could have opened.
namespace corvane::platform {
namespace {

using testing::TempDir;

TEST(DirLock, AnotherProcessesLockOnTheDirectoryItselfStopsNothing) {
  TempDir dir;
  // What anyone who once opened the directory can do.
  const UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory.valid());
  ASSERT_EQ(::flock(directory.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(directoryLocked(dir.path()), false);
  const UniqueFd lock = lockDirectory(dir.path());
  EXPECT_TRUE(lock.valid()) << std::strerror(errno);
}

TEST(DirLock, OneHolderAtATimeAndTheCheckSeesIt) {
  TempDir dir;
  EXPECT_EQ(directoryLocked(dir.path()), false);
  EXPECT_FALSE(std::filesystem::exists(lockFilePath(dir.path()))) << "the check made the file";
  {
    const UniqueFd lock = lockDirectory(dir.path());
    ASSERT_TRUE(lock.valid()) << std::strerror(errno);
    struct stat info {};
    ASSERT_EQ(::lstat(lockFilePath(dir.path()).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_NE(::fcntl(lock.get(), F_GETFD) & FD_CLOEXEC, 0);

    // A second open of the file is another holder, as another process is.
    const UniqueFd second = lockDirectory(dir.path());
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(directoryLocked(dir.path()), true);
  }
  EXPECT_EQ(directoryLocked(dir.path()), false);
  EXPECT_TRUE(lockDirectory(dir.path()).valid()) << "the file stays and is taken again";
}

// What may lie at the lock file's name when it is not the daemon's own:
// refused at once, neither followed nor waited on.
struct Planted {
  const char* name;
  std::function<void(const std::string& path, const std::string& dir)> plant;
  int error;
  bool needsRoot = false;
};

class DirLockPlanted : public ::testing::TestWithParam<Planted> {};

TEST_P(DirLockPlanted, IsNeverTakenForTheLock) {
  const Planted& r = GetParam();
  if (r.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  TempDir dir;
  r.plant(lockFilePath(dir.path()), dir.path());
  const UniqueFd lock = lockDirectory(dir.path());
  EXPECT_FALSE(lock.valid());
  EXPECT_EQ(errno, r.error) << std::strerror(errno);
  EXPECT_EQ(directoryLocked(dir.path()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirLockPlanted,
    ::testing::Values(
        Planted{"SymbolicLink",
                [](const std::string& path, const std::string& dir) {
                  testing::writeFile(dir + "/elsewhere", "");
                  std::filesystem::create_symlink(dir + "/elsewhere", path);
                },
                ELOOP},
        Planted{"Fifo",
                [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); },
                EPERM},
        Planted{"Directory",
                [](const std::string& path, const std::string&) { ::mkdir(path.c_str(), 0700); },
                EISDIR},
        Planted{"HardLinkToAnotherFile",
                [](const std::string& path, const std::string& dir) {
                  testing::writeFile(dir + "/other", "");
                  std::filesystem::create_hard_link(dir + "/other", path);
                },
                EPERM},
        Planted{"AnotherUsersFile",
                [](const std::string& path, const std::string&) {
                  testing::writeFile(path, "");
                  ASSERT_EQ(::chown(path.c_str(), 502, 502), 0);
                },
                EPERM, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DirLock, RootsOwnFileWithAWiderModeIsNarrowed) {
  TempDir dir;
  testing::writeFile(lockFilePath(dir.path()), "");
  ASSERT_EQ(::chmod(lockFilePath(dir.path()).c_str(), 0644), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "the file must be root's";
  const UniqueFd lock = lockDirectory(dir.path());
  ASSERT_TRUE(lock.valid()) << std::strerror(errno);
  struct stat info {};
  ASSERT_EQ(::stat(lockFilePath(dir.path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace corvane::platform
