#include "resolve.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace corvane::proxyctl {
namespace {

// A file system of a few paths; everything else is missing.
const std::map<std::string, FileKind> kFiles = {
    {"/usr/bin/tool", FileKind::executable}, {"/bin/tool", FileKind::executable},
    {"/opt/bin/tool", FileKind::other},      {"/etc/passwd", FileKind::other},
    {"/opt/bin/dir", FileKind::directory},   {"/bin/dir", FileKind::executable},
    {"./local", FileKind::executable},       {"/opt/bin/data", FileKind::other},
};

FileKind probe(const std::string& path) {
  const auto found = kFiles.find(path);
  return found == kFiles.end() ? FileKind::missing : found->second;
}

TEST(ResolveCommand, FindsWhatAShellWouldRunOrSaysWhyNot) {
  struct Case {
    const char* name;
    const char* searchPath;
    Resolved expected;
  };
  const Case cases[] = {
      {"tool", "/usr/bin:/bin", {"/usr/bin/tool", 0}},
      {"tool", "/nowhere:/bin", {"/bin/tool", 0}},
      {"tool", "/opt/bin:/bin", {"/bin/tool", 0}},  // a later executable wins over a data file
      {"data", "/opt/bin:/bin", {"", 126}},
      {"nosuchcmd", "/usr/bin:/bin", {"", 127}},
      {"dir", "/opt/bin:/bin", {"/bin/dir", 0}},  // directories are passed over
      {"dir", "/opt/bin", {"", 127}},
      {"local", "/usr/bin::/bin", {"./local", 0}},  // an empty entry is the working directory
      {"/etc/passwd", "/usr/bin", {"", 126}},
      {"/opt/bin/dir", "/usr/bin", {"", 126}},
      {"/usr/bin/nosuchcmd", "/usr/bin", {"", 127}},
      {"./local", "", {"./local", 0}},
      {"", "/usr/bin", {"", 127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.searchPath);
    const Resolved resolved = resolveCommand(c.name, c.searchPath, probe);
    EXPECT_EQ(resolved.status, c.expected.status);
    EXPECT_EQ(resolved.path, c.expected.path);
  }
}

}  // namespace
}  // namespace corvane::proxyctl
