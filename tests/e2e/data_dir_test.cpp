// The data directory /Library/Application Support/Corvane: made root's alone
// at every start, and refused when it is anything but a real root-owned
// directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "e2e/expect.h"
#include "e2e/files.h"
#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

std::string supportDir(const Sandbox& sandbox) {
  return sandbox.libraryDir() + "/Application Support";
}

void expectRootOnlyDirectory(const std::string& path) {
  const PathState state = inspect(path);
  EXPECT_TRUE(S_ISDIR(state.mode)) << path << ": " << state;
  EXPECT_EQ(state.mode & 07777, 0700u) << path;
  EXPECT_EQ(state.uid, 0u) << path;
}

TEST(DataDirectory, MissingOneIsCreatedWithItsParentsForRootAlone) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.startServing(kOwner));
  expectRootOnlyDirectory(supportDir(sandbox));
  expectRootOnlyDirectory(sandbox.dataDir());
  EXPECT_EQ(permissions(sandbox.libraryDir()), 0755u) << "a directory that was there is kept";
}

TEST(DataDirectory, ExistingWiderOneIsNarrowedTo0700WithItsContentKept) {
  Sandbox sandbox;
  makeDirectory(supportDir(sandbox), 0755);
  makeDirectory(sandbox.dataDir(), 0755);
  // The group is not examined: a root-owned directory of another group is fine.
  ASSERT_EQ(::chown(sandbox.dataDir().c_str(), 0, 20), 0);
  testing::writeFile(sandbox.snapshotPath(), "[]");
  const PathState snapshot = inspect(sandbox.snapshotPath());

  ASSERT_TRUE(sandbox.startServing(kOwner));
  expectRootOnlyDirectory(sandbox.dataDir());
  EXPECT_EQ(inspect(sandbox.dataDir()).gid, 20u);
  EXPECT_EQ(inspect(sandbox.snapshotPath()), snapshot);
}

struct DataDirRefusal {
  const char* name;
  std::function<void(const Sandbox&)> arrange;
  std::string reason;  // the second line of the refusal names it

  friend void PrintTo(const DataDirRefusal& row, std::ostream* out) { *out << row.name; }
};

class RefusedDataDirectory : public ::testing::TestWithParam<DataDirRefusal> {};

TEST_P(RefusedDataDirectory, EndsTheStartWithStatus3AndChangesNothing) {
  Sandbox sandbox;
  GetParam().arrange(sandbox);
  const auto library = inspectTree(sandbox.libraryDir());

  sandbox.start({"--owner", std::to_string(kOwner)});
  expectStartFailure(sandbox.waitExit(), GetParam().reason);
  EXPECT_EQ(inspectTree(sandbox.libraryDir()), library);
  EXPECT_TRUE(inspectTree(sandbox.runDir()).empty()) << "a socket was made after the refusal";
}

// One row for the outcome; which directories are refused is tested with
// CorvaneProxyService::storage.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedDataDirectory,
    ::testing::Values(DataDirRefusal{"SymlinkToRootsDirectory",
                                     [](const Sandbox& sandbox) {
                                       makeDirectory(supportDir(sandbox), 0755);
                                       makeDirectory(sandbox.libraryDir() + "/Elsewhere", 0755);
                                       makeSymlink("../Elsewhere", sandbox.dataDir());
                                     },
                                     "a symbolic link"},
                      // Whoever may rename in a parent may move the snapshot aside.
                      DataDirRefusal{
                          "GroupWritableParent",
                          [](const Sandbox& sandbox) { makeDirectory(supportDir(sandbox), 0775); },
                          "a parent is unsafe, /Library/Application Support: "
                          "writable by its group"}),
    [](const ::testing::TestParamInfo<DataDirRefusal>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace corvane::e2e
