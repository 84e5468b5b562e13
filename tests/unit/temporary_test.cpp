#include "snapshot/temporary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "snapshot/file.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;
using testing::writeFile;

const std::string kTarget = "system-proxy-snapshot.json";

TEST(TemporaryName, WhatTheWriterNamesIsWhatTheCleanUpRecognises) {
  for (const pid_t pid : {1, 4242, 2147483647}) {
    for (const int attempt : {0, 7, 99}) {
      const std::string path = temporaryPath("/data/dir/" + kTarget, pid, attempt);
      EXPECT_TRUE(isTemporaryName(path.substr(path.rfind('/') + 1), kTarget)) << path;
    }
  }
}

TEST(TemporaryName, AnythingElseIsNotALeftover) {
  for (const char* name :
       {"system-proxy-snapshot.json", "system-proxy-snapshot.json.tmp-",
        "system-proxy-snapshot.json.tmp-12", "system-proxy-snapshot.json.tmp-12-",
        "system-proxy-snapshot.json.tmp--3", "system-proxy-snapshot.json.tmp-a-1",
        "system-proxy-snapshot.json.tmp-1-2.bak", "system-proxy-snapshot.json.tmp-1-2-3",
        "system-proxy-snapshot.json.tmp-+1-2", "xsystem-proxy-snapshot.json.tmp-1-2",
        "other.json.tmp-1-2", "system-proxy-snapshot.json.TMP-1-2", ""}) {
    EXPECT_FALSE(isTemporaryName(name, kTarget)) << name;
  }
}

class Leftovers : public ::testing::Test {
 protected:
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.insert(entry.path().filename());
    return names;
  }
  std::string leftover(int attempt, pid_t pid = 31337) const {
    const std::string path = temporaryPath(target, pid, attempt);
    writeFile(path, "[{\"name\":\"Wi-Fi\",\"bypass\":[\"*.corp.example\"]}");
    return path.substr(dir.path().size() + 1);
  }
  TempDir dir;
  std::string target = dir / kTarget;
};

TEST_F(Leftovers, RemovesOnlyRootsRegularFilesWithTheWritersPattern) {
  writeFile(target, "[]");
  const std::string gone1 = leftover(0), gone2 = leftover(5, 77);
  const std::string foreign = leftover(1);
  ASSERT_EQ(::chown((dir / foreign).c_str(), 501, 0), 0);
  const std::string link = temporaryPath(target, 31337, 2);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string dangling = temporaryPath(target, 31337, 3);
  ASSERT_EQ(::symlink("/nonexistent", dangling.c_str()), 0);
  const std::string directory = temporaryPath(target, 31337, 4);
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  writeFile(directory + "/inside", "x");
  const std::string fifo = temporaryPath(target, 31337, 6);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeFile(dir / (kTarget + ".tmp-1-2.bak"), "kept");
  writeFile(dir / "other.json.tmp-1-2", "kept");

  std::set<std::string> expected = entries();
  expected.erase(gone1);
  expected.erase(gone2);
  EXPECT_EQ(removeLeftovers(dir.path(), target), 2);
  EXPECT_EQ(entries(), expected);
  EXPECT_EQ(testing::readFile(target), "[]");
  EXPECT_EQ(testing::readFile(directory + "/inside"), "x");
}

TEST_F(Leftovers, NothingToDoAndNoDirectoryAreBothQuiet) {
  EXPECT_EQ(removeLeftovers(dir.path(), target), 0);
  EXPECT_EQ(removeLeftovers(dir / "missing", dir / ("missing/" + kTarget)), 0);
}

TEST_F(Leftovers, AWriterLeavesNoneBehindAndOurRemovalDoesNotTouchItsResult) {
  replaceFile(dir.path(), target, "[1]");
  EXPECT_EQ(entries(), std::set<std::string>{kTarget});
  EXPECT_EQ(removeLeftovers(dir.path(), target), 0);
  EXPECT_EQ(testing::readFile(target), "[1]");
}

}  // namespace
}  // namespace corvane
