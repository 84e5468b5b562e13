#include "networksetup/bypass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using Domains = std::vector<std::string>;

struct BypassCase {
  const char* label;
  std::string output;
  Domains domains;
};

const BypassCase kBypassCases[] = {
    {"no domains sentence", "There aren't any bypass domains set on Wi-Fi.\n", {}},
    {"no domains sentence, CRLF and blanks",
     "  There aren't any bypass domains set on USB 10/100/1000 LAN.  \r\n",
     {}},
    {"default list of a new service", "*.local\n169.254/16\n", {"*.local", "169.254/16"}},
    {"blanks around, empty line, CRLF",
     "  example.com  \n\n10.0.0.0/8\r\n",
     {"example.com", "10.0.0.0/8"}},
    {"tabs and space separators around",
     "\texample.com\xC2\xA0\n\xE3\x80\x80*.corp\xE2\x80\x83\n",
     {"example.com", "*.corp"}},
    {"inner blanks stay", "my  host\tname", {"my  host\tname"}},
    {"order and duplicates kept", "b.com\na.com\nb.com", {"b.com", "a.com", "b.com"}},
    {"no line break at all", "example.com", {"example.com"}},
    {"empty output", "", {}},
    {"only blank lines", "\n \t\r\n\xC2\xA0\n", {}},
    {"marker between other words drops that line only",
     "a.com\nNote: there aren't any bypass domains here, really\nb.com",
     {"a.com", "b.com"}},
    {"marker alone is dropped", "aren't any bypass domains", {}},
    {"marker in other case stays",
     "There AREN'T ANY BYPASS DOMAINS set on Wi-Fi.",
     {"There AREN'T ANY BYPASS DOMAINS set on Wi-Fi."}},
    {"marker with typographic apostrophe stays",
     "There aren\xE2\x80\x99t any bypass domains set on Wi-Fi.",
     {"There aren\xE2\x80\x99t any bypass domains set on Wi-Fi."}},
    {"marker without apostrophe stays",
     "There arent any bypass domains set",
     {"There arent any bypass domains set"}},
    {"marker split over two lines is no marker",
     "aren't any\nbypass domains",
     {"aren't any", "bypass domains"}},
    {"marker with two blanks is no marker",
     "aren't any  bypass domains",
     {"aren't any  bypass domains"}},
    {"a message printed with status 0 is an entry",
     "** Error: Command requires admin privileges.\n",
     {"** Error: Command requires admin privileges."}},
};

TEST(BypassTest, DomainsFromOutput) {
  for (const BypassCase& c : kBypassCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(bypassList(c.output), c.domains);
  }
}

}  // namespace
}  // namespace corvane
