// The one recording function: what it writes where, and the causes that
// reach it from a request.
#include "service/record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "admin/modes.h"
#include "common/error.h"
#include "common/protocol.h"
#include "daemon/dispatcher.h"
#include "daemon/watch_env.h"
#include "daemon/watching.h"
#include "platform/system_log.h"
#include "service/service.h"
#include "support/standin.h"
#include "support/system_log_seen.h"
#include "support/temp_dir.h"
#include "text/unicode.h"

namespace corvane {
namespace {

using nlohmann::json;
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

// Each cause that fails a request ends in the log line and in the check's
// report, in its own words.
class Causes : public ::testing::Test {
 protected:
  Causes() {
    standin.writeState({{"services", {testing::serviceState("Wi-Fi")}}});
    service.storage();  // as the daemon's start makes it
  }

  // The request fails; the log's last line and the check both name `cause`.
  void expectNamed(const std::string& request, const std::string& cause) {
    SystemLogSeen log;
    EXPECT_EQ(answer(service, request), protocol::kFailed);
    expectRecorded(log, request + " failed: ", cause);
  }

  // The last message `log` saw is a failure that starts with `what` and
  // names `cause`, and so is the check's last failure.
  void expectRecorded(const SystemLogSeen& log, const std::string& what, const std::string& cause) {
    ASSERT_FALSE(log.seen.empty());
    EXPECT_EQ(log.seen.back().first, LogPriority::error);
    EXPECT_TRUE(log.seen.back().second.starts_with(what)) << log.seen.back().second;
    EXPECT_NE(log.seen.back().second.find(cause), std::string::npos) << log.seen.back().second;
    if (::geteuid() != 0) GTEST_SKIP() << "the check runs as root only";
    ::testing::internal::CaptureStdout();
    checkMode(service, "corvane-proxyhelper");
    const std::string report = ::testing::internal::GetCapturedStdout();
    const std::size_t at = report.find("last failure: ");
    ASSERT_NE(at, std::string::npos) << report;
    const std::string line = report.substr(at, report.find('\n', at) - at);
    EXPECT_NE(line.find(what), std::string::npos) << line;
    EXPECT_NE(line.find(cause), std::string::npos) << line;
  }

  void fault(const std::vector<std::string>& match, json action) {
    json state = standin.state();
    action["match"] = match;
    state["faults"] = {action};
    standin.writeState(state);
  }

  testing::TempDir dir;
  testing::Standin standin{dir.path()};
  std::string dataDir = dir / "Library/Application Support/Corvane";
  CorvaneProxyService service{501, {dataDir, dir / "run", testing::Standin::executable()}};
};

TEST_F(Causes, ARunsExitStatus) {
  fault({"-setwebproxy", "Wi-Fi"}, {{"action", "exit"}, {"status", 4}});
  expectNamed("enable", "-setwebproxy exited with status 4");
}

TEST_F(Causes, ALimit) {
  json state = standin.state();
  state["services"][0]["web"] = {
      {"enabled", true}, {"server", std::string(300, 'p')}, {"port", 80}};
  standin.writeState(state);
  expectNamed("enable", "web server is longer than 255 characters");
}

TEST_F(Causes, AFileCheck) {
  ASSERT_EQ(answer(service, "enable"), protocol::kOk);
  ASSERT_EQ(::chmod(service.backup().c_str(), 0644), 0);
  expectNamed("restore", "open to group or others (mode 0644)");
}

TEST_F(Causes, AnUnreadableReport) {
  fault({"-getwebproxy", "Wi-Fi"}, {{"action", "invalid-utf8"}});
  expectNamed("enable", "printed text that is not UTF-8");
}

// The watch's clock, probe and notices for the table; its lines are
// recorded as the daemon records them.
class RecordedWatchEnv final : public WatchEnv {
 public:
  explicit RecordedWatchEnv(std::string dataDir) : dataDir_(std::move(dataDir)) {}
  watch::Clock::time_point now() override { return time; }
  watch::EndpointLook lookAt(std::uint16_t) override { return look; }
  void watchChanges(bool) override {}
  int changeFd() const override { return -1; }
  bool drainChanges() override { return false; }
  void watchExits(const std::vector<pid_t>&) override {}
  int exitFd() const override { return -1; }
  bool exited() override { return false; }
  void tell(const Happening& happening) override { record(dataDir_, happening); }

  watch::Clock::time_point time{std::chrono::hours(1)};
  watch::EndpointLook look{watch::EndpointLook::Kind::holder, {501}, {}};

 private:
  const std::string dataDir_;
};

TEST_F(Causes, ARefusedGiveBack) {
  RecordedWatchEnv env(dataDir);
  Watching watching(service, env, {});
  ASSERT_EQ(answer(service, "enable"), protocol::kOk);
  watching.refresh();
  fault({"-setproxybypassdomains", "Wi-Fi"}, {{"action", "exit"}, {"status", 5}});
  env.look = {watch::EndpointLook::Kind::holder, {502}, {}};
  SystemLogSeen log;
  watching.step();
  EXPECT_TRUE(service.held());
  expectRecorded(log, "could not give the user's own proxy settings back (127.0.0.1:7897 is held",
                 "-setproxybypassdomains exited with status 5");
}

TEST_F(Causes, ARefusedTakeIn) {
  RecordedWatchEnv env(dataDir);
  WatchSettings settings;
  Watching watching(service, env, settings);
  ASSERT_EQ(answer(service, "enable"), protocol::kOk);
  watching.refresh();
  json state = standin.state();
  json crowded = testing::serviceState("USB LAN");
  crowded["bypass"] = json::array();
  for (int i = 0; i < 129; ++i) crowded["bypass"].push_back("*.example");
  state["services"].push_back(crowded);
  standin.writeState(state);
  SystemLogSeen log;
  env.time += settings.services;
  watching.step();
  expectRecorded(log, "could not take in \"USB LAN\"",
                 "the bypass list has 129 entries, more than 128");
}

// The parser quotes what it last read: a C1 control there (CSI) must not
// reach the administrator's terminal.
TEST_F(Causes, TheChecksParseErrorIsEscaped) {
  if (::geteuid() != 0) GTEST_SKIP() << "the check runs as root only";
  testing::writeFile(service.backup(),
                     "[\"\xC2\x9B"
                     "2J");
  ASSERT_EQ(::chmod(service.backup().c_str(), 0600), 0);
  ::testing::internal::CaptureStdout();
  checkMode(service, "corvane-proxyhelper");
  const std::string report = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(report.find("cannot be read as a snapshot"), std::string::npos) << report;
  EXPECT_EQ(report.find("\xC2\x9B"), std::string::npos) << report;
  EXPECT_NE(report.find("\\u{009B}2J"), std::string::npos) << report;
}

}  // namespace
}  // namespace corvane
