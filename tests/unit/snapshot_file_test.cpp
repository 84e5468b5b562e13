#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/failure.h"
#include "snapshot/file.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

class SnapshotFile : public ::testing::Test {
 protected:
  // A file that passes every check: root's, 0600, regular, small.
  void writeGood(const std::string& bytes = "[]") {
    writeFile(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  }
  TempDir dir;
  std::string path = dir / "system-proxy-snapshot.json";
};

TEST_F(SnapshotFile, ReadsAGoodFileWhole) {
  writeGood("[{\"name\":\"Wi-Fi\"}]");
  EXPECT_EQ(readSnapshotFile(path), "[{\"name\":\"Wi-Fi\"}]");
}

TEST_F(SnapshotFile, MissingFileIsTheHelpersOwnRefusal) {
  EXPECT_THROW(readSnapshotFile(path), HelperFailure);
}

TEST_F(SnapshotFile, AcceptsOwnerOnlyModesAndRefusesAnyGroupOrOtherBit) {
  for (const mode_t mode : {0600, 0400, 0700, 0000, 04600}) {
    writeGood();
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_NO_THROW(readSnapshotFile(path)) << std::oct << mode;
  }
  for (const mode_t mode : {0640, 0604, 0644, 0660, 0606, 0610, 0601}) {
    writeGood();
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_THROW(readSnapshotFile(path), HelperFailure) << std::oct << mode;
  }
}

TEST_F(SnapshotFile, RefusesAFileNotOwnedByRoot) {
  for (const uid_t owner : {501u, 65534u}) {
    writeGood();
    ASSERT_EQ(::chown(path.c_str(), owner, 0), 0);
    EXPECT_THROW(readSnapshotFile(path), HelperFailure) << owner;
  }
}

TEST_F(SnapshotFile, SizeLimitIsInclusive) {
  writeGood(std::string(999'999, ' '));
  EXPECT_EQ(readSnapshotFile(path).size(), 999'999u);
  writeGood(std::string(1'000'000, ' '));
  EXPECT_THROW(readSnapshotFile(path), HelperFailure);
}

TEST_F(SnapshotFile, RefusesSymbolicLinksDirectoriesAndSockets) {
  const std::string target = dir / "real.json";
  writeFile(target, "[]");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  EXPECT_THROW(readSnapshotFile(path), HelperFailure);
  ASSERT_EQ(::unlink(path.c_str()), 0);

  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_THROW(readSnapshotFile(path), HelperFailure);
  ASSERT_EQ(::rmdir(path.c_str()), 0);

  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_THROW(readSnapshotFile(path), HelperFailure);
}

TEST_F(SnapshotFile, EmptyFilePassesTheChecks) {
  writeGood("");
  EXPECT_EQ(readSnapshotFile(path), "");
}

TEST_F(SnapshotFile, ReplaceWritesPrivateFileWithExactBytesAndNoLeftovers) {
  writeGood("old");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  replaceFile(dir.path(), path, "new content");
  EXPECT_EQ(readFile(path), "new content");
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "the new file must be private from its first moment";
  EXPECT_EQ(info.st_uid, 0u);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST_F(SnapshotFile, ReplaceOverASymbolicLinkReplacesTheLinkNotItsTarget) {
  const std::string target = dir / "elsewhere";
  writeFile(target, "precious");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  replaceFile(dir.path(), path, "[]");
  EXPECT_EQ(readFile(target), "precious");
  EXPECT_EQ(readFile(path), "[]");
}

TEST_F(SnapshotFile, FailedReplaceLeavesTheOldFileAndNoTemporary) {
  writeGood("old");
  // A directory cannot be renamed over by a file: the write succeeds, the rename fails.
  const std::string blocked = dir / "blocked";
  ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
  EXPECT_THROW(replaceFile(dir.path(), blocked, "new"), std::system_error);
  EXPECT_EQ(readFile(path), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 2);
  EXPECT_THROW(replaceFile(dir / "missing", dir / "missing/file", "new"), std::system_error);
}

TEST_F(SnapshotFile, ReplaceFromPiecesWritesThemInOrderOrNothingAtAll) {
  writeGood("old");
  replaceFile(dir.path(), path, [](const PieceSink& put) {
    for (const char* piece : {"[", "", "1,", "2]"}) put(piece);
  });
  EXPECT_EQ(readFile(path), "[1,2]");

  // A producer that fails half-way leaves the file as it was and no temporary.
  EXPECT_THROW(replaceFile(dir.path(), path,
                           [](const PieceSink& put) {
                             put("[3,");
                             throw std::runtime_error("producer failed");
                           }),
               std::runtime_error);
  EXPECT_EQ(readFile(path), "[1,2]");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace corvane
