// The one recording function: what it writes where, and the `why` reply
// that reads it back. That each cause reaches it from a request or the
// watch, and the check after it, is shown end to end (e2e/causes_test.cpp).
#include "service/record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/protocol.h"
#include "platform/system_log.h"
#include "support/system_log_seen.h"
#include "support/temp_dir.h"
#include "text/unicode.h"

namespace corvane {
namespace {

using platform::LogPriority;

using testing::SystemLogSeen;

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

TEST(Record, GoesToTheSystemLogWithThePriorityOfItsOutcome) {
  testing::TempDir dir;
  SystemLogSeen log;
  record(dir.path(), {Outcome::done, false, "enable: switched 1 service"});
  record(dir.path(), {Outcome::failed, false, "restore failed: a\nb"});
  const std::vector<std::pair<LogPriority, std::string>> expected = {
      {LogPriority::notice, "enable: switched 1 service"},
      {LogPriority::error, "restore failed: a\\x0Ab"}};
  EXPECT_EQ(log.seen, expected);
}

TEST(Record, KeepsFailuresAndTheWatchsLinesStampedInRootOnlyFiles) {
  testing::TempDir dir;
  SystemLogSeen log;
  const std::string failure = dir / kFailureFile;
  const std::string watch = dir / kWatchEventFile;
  record(dir.path(), {Outcome::done, false, "enable: switched 2 services"});
  EXPECT_FALSE(exists(failure)) << "a request's success is no failure";
  EXPECT_FALSE(exists(watch)) << "nor the watch's doing";
  EXPECT_FALSE(exists(dir / kRequestFile)) << "a line not marked as a request's end is not one";
  record(dir.path(), {Outcome::done, false, "enable: switched 2 services", false, true});
  EXPECT_TRUE(testing::readFile(dir / kRequestFile)
                  .ends_with(" corvane-proxyhelper: enable: switched 2 services\n"));
  EXPECT_FALSE(exists(failure));

  record(dir.path(), {Outcome::failed, false, "enable failed: why"});
  const std::string line = testing::readFile(failure);
  EXPECT_TRUE(line.ends_with(" corvane-proxyhelper: enable failed: why\n")) << line;
  EXPECT_EQ(line.substr(0, line.find(' ')).size(), utcStamp().size()) << line;
  struct stat info {};
  ASSERT_EQ(::lstat(failure.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  record(dir.path(), {Outcome::done, true, "switched the new network services"});
  EXPECT_TRUE(testing::readFile(watch).ends_with("switched the new network services\n"));
  EXPECT_EQ(testing::readFile(failure), line) << "an action leaves the last failure";
}

TEST(Record, WritesNoFileIntoADirectoryTheDaemonWouldRefuseNorMakesOne) {
  testing::TempDir dir;
  SystemLogSeen log;
  const std::string open = dir / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0775), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0775), 0);
  const std::string inside = open + "/Corvane";
  ASSERT_EQ(::mkdir(inside.c_str(), 0700), 0);
  record(inside, {Outcome::failed, false, "start failed: writable by its group"});
  EXPECT_FALSE(exists(inside + "/" + kFailureFile));
  record(dir / "missing", {Outcome::failed, false, "start failed"});
  EXPECT_FALSE(exists(dir / "missing"));
  EXPECT_EQ(log.seen.size(), 2u) << "the log still has both";
}

TEST(Record, SaysWhyALineCouldNotBeKept) {
  testing::TempDir dir;
  SystemLogSeen log;
  // A directory in the file's place: the rename over it fails.
  ASSERT_EQ(::mkdir((dir / kFailureFile).c_str(), 0700), 0);
  record(dir.path(), {Outcome::failed, false, "enable failed: why"});
  ASSERT_EQ(log.seen.size(), 2u);
  EXPECT_EQ(log.seen[1].first, LogPriority::error);
  EXPECT_TRUE(
      log.seen[1].second.starts_with("could not keep the line in " + dir / kFailureFile + ": "))
      << log.seen[1].second;
}

// newsyslog renames the log, compresses the copy and removes it: the daemon,
// whose standard error launchd opened once, writes on into the new file.
TEST(Record, FollowsTheLogFileThroughItsRotation) {
  testing::TempDir dir;
  SystemLogSeen log;
  const std::string path = dir / "helper.log";
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, STDERR_FILENO), STDERR_FILENO);
  ::close(file);
  const bool followed = followLogFile(path);
  record(dir.path(), {Outcome::done, false, "before"});
  ASSERT_EQ(::rename(path.c_str(), (path + ".0").c_str()), 0);
  ASSERT_EQ(::unlink((path + ".0").c_str()), 0);
  record(dir.path(), {Outcome::done, false, "after"});
  ASSERT_EQ(::dup2(saved, STDERR_FILENO), STDERR_FILENO);
  ::close(saved);
  EXPECT_TRUE(followed);
  EXPECT_TRUE(testing::readFile(path).ends_with(" corvane-proxyhelper: after\n"))
      << testing::readFile(path);
  EXPECT_FALSE(followLogFile(path)) << "standard error is not that file any more";
}

TEST(RecordText, IsOneEscapedLineCutAtACharacter) {
  EXPECT_EQ(recordText("a\r\nb\x1b[2Jc"), "a\\x0D\\x0Ab\\x1B[2Jc");
  std::string long_;
  for (int i = 0; i < 500; ++i) long_ += "\xC3\xA9";  // é
  const std::string cut = recordText(long_);
  EXPECT_LE(cut.size(), kMaxRecordTextBytes);
  EXPECT_GT(cut.size(), kMaxRecordTextBytes - 4);
  EXPECT_TRUE(cut.ends_with("...")) << cut;
  EXPECT_TRUE(text::isValidUtf8(cut));
}

TEST(Record, AnExceptionOfAnUnknownTypeIsNamedAsOne) {
  try {
    throw 42;
  } catch (...) {
    EXPECT_EQ(describeCurrentException(), "an exception of an unknown type");
  }
}

TEST(LastReason, IsTheNewerLineWithItsTimeOrNone) {
  testing::TempDir dir;
  SystemLogSeen log;
  EXPECT_EQ(lastReason(dir.path()), "none");
  testing::writeFile(dir / kWatchEventFile, "2027-01-01T10:00:00Z corvane-proxyhelper: took in\n");
  ::chmod((dir / kWatchEventFile).c_str(), 0600);
  EXPECT_EQ(lastReason(dir.path()), "2027-01-01T10:00:00Z corvane-proxyhelper: took in");
  testing::writeFile(dir / kFailureFile, "2027-01-01T09:00:00Z corvane-proxyhelper: old\n");
  ::chmod((dir / kFailureFile).c_str(), 0600);
  EXPECT_EQ(lastReason(dir.path()), "2027-01-01T10:00:00Z corvane-proxyhelper: took in");
  testing::writeFile(dir / kFailureFile, "2027-01-01T11:00:00Z corvane-proxyhelper: new\x07\n");
  EXPECT_EQ(lastReason(dir.path()), "2027-01-01T11:00:00Z corvane-proxyhelper: new\\x07");
  // A file another could have written is not taken as the daemon's word.
  ::chmod((dir / kFailureFile).c_str(), 0644);
  EXPECT_EQ(lastReason(dir.path()), "2027-01-01T10:00:00Z corvane-proxyhelper: took in");
}

// A request's own line puts a request's older failure behind it, also
// within one second; the newer of that and the watch's line is told. With no
// failure to put behind, the request's line is no news.
TEST(LastReason, IsTheLastRequestsLineWhenItIsNewest) {
  testing::TempDir dir;
  SystemLogSeen log;
  const auto keep = [&dir](const char* name, const std::string& line) {
    testing::writeFile(dir / name, line + "\n");
    ::chmod((dir / name).c_str(), 0600);
  };
  keep(kFailureFile, "2027-01-01T10:00:00Z corvane-proxyhelper: restore failed: x");
  keep(kRequestFile, "2027-01-01T10:00:00Z corvane-proxyhelper: enable: switched 1 service");
  EXPECT_EQ(lastReason(dir.path()),
            "2027-01-01T10:00:00Z corvane-proxyhelper: enable: switched 1 service");
  keep(kWatchEventFile, "2027-01-01T10:00:01Z corvane-proxyhelper: switched the new");
  EXPECT_EQ(lastReason(dir.path()), "2027-01-01T10:00:01Z corvane-proxyhelper: switched the new");
  keep(kFailureFile, "2027-01-01T10:00:02Z corvane-proxyhelper: start failed: y");
  EXPECT_EQ(lastReason(dir.path()), "2027-01-01T10:00:02Z corvane-proxyhelper: start failed: y");
  // Nor a service the same enable left out on its way.
  keep(kFailureFile,
       "2027-01-01T10:00:01Z corvane-proxyhelper: enable left a new network service as it is "
       "(x): \"Dock\"");
  keep(kRequestFile, "2027-01-01T10:00:01Z corvane-proxyhelper: enable: switched 1 service");
  EXPECT_EQ(lastReason(dir.path()),
            "2027-01-01T10:00:01Z corvane-proxyhelper: enable left a new network service as it is "
            "(x): \"Dock\"");
  // A start's failure is never put behind by a request.
  keep(kFailureFile, "2027-01-01T10:00:02Z corvane-proxyhelper: start failed: y");
  keep(kRequestFile, "2027-01-01T10:00:02Z corvane-proxyhelper: enable: switched 1 service");
  EXPECT_EQ(lastReason(dir.path()), "2027-01-01T10:00:02Z corvane-proxyhelper: start failed: y");
  ::unlink((dir / kFailureFile).c_str());
  keep(kRequestFile, "2027-01-01T10:00:03Z corvane-proxyhelper: enable: switched 1 service");
  EXPECT_EQ(lastReason(dir.path()), "2027-01-01T10:00:01Z corvane-proxyhelper: switched the new");
}

TEST(LastReason, LeadsInAGiveBackUntilAnEnableOrRestoreIsAsked) {
  testing::TempDir dir;
  SystemLogSeen log;
  record(dir.path(), {Outcome::done, true,
                      "gave the user's own proxy settings back: " + std::string(600, 'x'), true});
  const std::string told = lastReason(dir.path());
  EXPECT_TRUE(told.starts_with(std::string(protocol::kWhyNews))) << told;
  EXPECT_LT(told.size(), protocol::kMaxWhyBytes);
  settingsRequested();
  EXPECT_TRUE(lastReason(dir.path()).starts_with(utcStamp().substr(0, 4)));
}

}  // namespace
}  // namespace corvane
