#include "snapshot/port_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

struct ContentCase {
  const char* what;
  std::string bytes;
  std::optional<std::uint16_t> port;
};

TEST(PortFile, ReadsOnePortAndALineFeed) {
  const ContentCase cases[] = {
      {"good", "7890\n", 7890},
      {"the lowest", "1\n", 1},
      {"the highest", "65535\n", 65535},
      {"empty", "", std::nullopt},
      {"no line feed", "7890", std::nullopt},
      {"two line feeds", "7890\n\n", std::nullopt},
      {"a blank", " 7890\n", std::nullopt},
      {"zero", "0\n", std::nullopt},
      {"above the range", "65536\n", std::nullopt},
      {"a leading zero", "07890\n", std::nullopt},
      {"a sign", "+7890\n", std::nullopt},
      {"a word", "port\n", std::nullopt},
      {"a NUL", std::string("7890\0\n", 6), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePortFile(c.bytes), c.port) << c.what;
  EXPECT_EQ(parsePortFile(portFileText(7891)), 7891);
}

class PortFileOnDisk : public ::testing::Test {
 protected:
  void write(const std::string& bytes, mode_t mode = 0600) {
    writeFile(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  TempDir dir;
  std::string path = dir / kPortFile;
};

TEST_F(PortFileOnDisk, MissingEmptyBadAndGood) {
  PortRead read = readPortFile(path);
  EXPECT_EQ(read.port, std::nullopt);
  EXPECT_EQ(read.why, "there is no port file " + path);

  write("");
  read = readPortFile(path);
  EXPECT_EQ(read.port, std::nullopt);
  EXPECT_EQ(read.why, "the port file " + path + " names no port from 1 to 65535");

  write("78 90\n");
  EXPECT_EQ(readPortFile(path).port, std::nullopt);

  write("7890\n", 0644);
  read = readPortFile(path);
  EXPECT_EQ(read.port, std::nullopt);
  EXPECT_EQ(read.why, "the port file " + path + " is open to group or others (mode 0644)");

  write("7890\n");
  read = readPortFile(path);
  EXPECT_EQ(read.port, 7890);
  EXPECT_EQ(read.why, "");
}

TEST_F(PortFileOnDisk, ALinkIsNotFollowed) {
  const std::string target = dir / "elsewhere";
  writeFile(target, "7890\n");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  const PortRead read = readPortFile(path);
  EXPECT_EQ(read.port, std::nullopt);
  EXPECT_EQ(read.why, "the port file " + path + " is not a regular file");
}

TEST_F(PortFileOnDisk, StoredRootOnlyReadBackAndRemoved) {
  storePortFile(dir.path(), path, 7890);
  storePortFile(dir.path(), path, 7891);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(path), "7891\n");
  EXPECT_EQ(readPortFile(path).port, 7891);
  removePortFile(dir.path(), path);
  EXPECT_NE(::lstat(path.c_str(), &info), 0);
  removePortFile(dir.path(), path);  // none there is no error
}

}  // namespace
}  // namespace corvane
