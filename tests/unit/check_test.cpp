// The administrator's check, as the helper's main calls it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "admin/modes.h"
#include "service/service.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// The parser quotes what it last read: a C1 control there (CSI) must not
// reach the administrator's terminal.
TEST(Check, TheParseErrorIsEscaped) {
  if (::geteuid() != 0) GTEST_SKIP() << "the check runs as root only";
  testing::TempDir dir;
  CorvaneProxyService service{
      501, {dir / "Library/Application Support/Corvane", dir / "run", "/nonexistent"}};
  service.storage();  // as the daemon's start makes it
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
