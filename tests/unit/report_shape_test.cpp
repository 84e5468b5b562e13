// Capture keeps only what is a report of the tool's own shape: output that is
// empty, an error text, or a report without the lines the tool always prints
// is refused, even at exit status 0, rather than saved as "nothing set".
#include "networksetup/report_shape.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "networksetup/runner.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// One query of capture and a real report of each shape it prints, each with
// the line without which it is no report.
struct Shape {
  const char* option;
  std::vector<std::string> reports;  // as the real tool prints them
  std::string keyLine;               // found in each report; removed, it is refused
};

const std::vector<Shape> kShapes = {
    {"-getwebproxy",
     {"Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n",
      "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n",
      "Enabled: No\nServer:\nPort: 0\nAuthenticated Proxy Enabled: 0\n"},
     "Enabled: "},
    {"-getsecurewebproxy",
     {"Enabled: Yes\r\nServer: proxy.example\r\nPort: 443\r\nAuthenticated Proxy Enabled: 1\r\n"},
     "Enabled: "},
    {"-getsocksfirewallproxy",
     {"Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n"},
     "Enabled: "},
    {"-getautoproxyurl",
     {"URL: (null)\nEnabled: No\n", "URL: http://wpad.example/proxy.pac\nEnabled: Yes\n"},
     "URL: "},
    {"-getautoproxyurl", {"URL: http://wpad.example/proxy.pac\nEnabled: Yes\n"}, "Enabled: "},
    {"-getproxyautodiscovery",
     {"Auto Proxy Discovery: On\n", "Auto Proxy Discovery: Off\n"},
     "Auto Proxy Discovery: "},
    {"-getproxybypassdomains",
     {"*.local\n169.254/16\n", "There aren't any bypass domains set on Wi-Fi.\n"},
     ""},
};

// The whole line of `report` that holds `key`, taken out.
std::string withoutLine(const std::string& report, const std::string& key) {
  const std::size_t start = report.find(key);
  const std::size_t end = report.find('\n', start);
  return report.substr(0, start) + report.substr(end + 1);
}

TEST(ReportShape, EveryRealReportIsAccepted) {
  for (const Shape& shape : kShapes) {
    for (const std::string& report : shape.reports) {
      SCOPED_TRACE(std::string(shape.option) + ": " + report);
      EXPECT_EQ(queryOutputFault({shape.option, "Wi-Fi"}, report), std::nullopt);
    }
  }
}

TEST(ReportShape, WhatIsNoReportIsRefused) {
  const std::vector<std::string> noReports = {
      "",
      "\n\n  \t\n",
      "Error: Unable to read network database.\n",
      "  ** ERROR: The parameters were not valid.\n",
      "Wi-Fi is not a recognized network service.\n** Error: The parameters were not valid.\n",
  };
  for (const Shape& shape : kShapes) {
    for (const std::string& output : noReports) {
      SCOPED_TRACE(std::string(shape.option) + ": \"" + output + "\"");
      EXPECT_NE(queryOutputFault({shape.option, "Wi-Fi"}, output), std::nullopt);
    }
    if (shape.keyLine.empty()) continue;
    for (const std::string& report : shape.reports) {
      const std::string cut = withoutLine(report, shape.keyLine);
      SCOPED_TRACE(std::string(shape.option) + " without its \"" + shape.keyLine +
                   "\" line: " + cut);
      ASSERT_NE(cut, report);
      EXPECT_NE(queryOutputFault({shape.option, "Wi-Fi"}, cut), std::nullopt);
    }
  }
}

// A bypass domain never holds a blank or a control character: a listing
// with such a line is a message, whatever the exit status, and saved it
// would be written back as the user's list in place of their own. The
// tool's sentence for no domains is the one line of words it prints.
TEST(ReportShape, ABypassListingWithALineOfWordsIsRefused) {
  struct Row {
    const char* label;
    std::string output;
    std::optional<std::string> fault;
  };
  const Row rows[] = {
      {"a sentence at status 0", "Could not read the bypass domains: operation not permitted\n",
       "printed a line that is no bypass domain: line 1 holds a blank"},
      {"a sentence after domains", "*.corp.example\n*.local\nsee the log for more\n",
       "printed a line that is no bypass domain: line 3 holds a blank"},
      {"a tab inside", "*.corp\texample\n",
       "printed a line that is no bypass domain: line 1 holds a blank"},
      {"a no-break space inside",
       "corp\xC2\xA0"
       "example\n",
       "printed a line that is no bypass domain: line 1 holds a blank"},
      {"a control character inside", "corp\x01.example\n",
       "printed a line that is no bypass domain: line 1 holds a control character"},
      {"DEL inside", "corp\x7F.example\n",
       "printed a line that is no bypass domain: line 1 holds a control character"},
      {"a C1 control inside", "corp\xC2\x9B.example\n",
       "printed a line that is no bypass domain: line 1 holds a control character"},
      {"the sentence for none", "There aren't any bypass domains set on Wi-Fi.\n", std::nullopt},
      {"the sentence for none with CR LF",
       "There aren't any bypass domains set on USB 10/100/1000 LAN.\r\n", std::nullopt},
      {"domains with blanks around them and empty lines", "  *.corp.example \t\n\n169.254/16\r\n",
       std::nullopt},
      {"an internationalised domain",
       "b\xC3\xBC"
       "cher.example\n",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(queryOutputFault({"-getproxybypassdomains", "Wi-Fi"}, row.output), row.fault);
  }
}

// The error texts fail a query whose shape is not judged, and a setting run.
TEST(ReportShape, ErrorTextsFailEveryRunInAnyLetterCase) {
  for (const std::string output :
       {"Error: Unable to read network database.\n", "  ** ERROR: The parameters were not valid.\n",
        "** error: Command requires admin privileges.\n"}) {
    SCOPED_TRACE(output);
    EXPECT_NE(queryOutputFault({"-listallnetworkservices"}, output), std::nullopt);
  }
  EXPECT_EQ(queryOutputFault({"-listallnetworkservices"}, "Wi-Fi\nErrors and Omissions LAN\n"),
            std::nullopt);
}

// At exit status 0, through the runner that capture uses.
TEST(ReportShape, TheStrictRunRefusesASentenceAsTheBypassListAtStatusZero) {
  testing::TempDir dir;
  const std::string tool = dir / "networksetup";
  testing::writeFile(tool,
                     "#!/bin/sh\necho 'Could not read the bypass domains: operation not "
                     "permitted'\nexit 0\n");
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  try {
    runToolStrict(tool, {"-getproxybypassdomains", "Wi-Fi"});
    ADD_FAILURE() << "a sentence was taken as the bypass list";
  } catch (const HelperFailure& refusal) {
    EXPECT_EQ(refusal.reason(), tool +
                                    " -getproxybypassdomains printed a line that is no bypass "
                                    "domain: line 1 holds a blank");
  }
}

TEST(ReportShape, TheStrictRunRefusesAnEmptyReportAtStatusZero) {
  testing::TempDir dir;
  const std::string tool = dir / "networksetup";
  testing::writeFile(tool, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  try {
    runToolStrict(tool, {"-getwebproxy", "Wi-Fi"});
    ADD_FAILURE() << "an empty report was taken";
  } catch (const HelperFailure& refusal) {
    EXPECT_EQ(refusal.reason(),
              tool + " -getwebproxy printed no report: it has no \"enabled:\" line");
  }
  EXPECT_EQ(runTool(tool, {"-getwebproxy", "Wi-Fi"}), "") << "the lenient run takes it";
}

}  // namespace
}  // namespace corvane
