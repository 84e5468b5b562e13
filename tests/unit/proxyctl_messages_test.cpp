// What the client says when it cannot ask the helper: each message names
// what was found and the command that gets further.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request.h"
#include "verbose.h"

namespace corvane::proxyctl {
namespace {

TEST(ClientMessages, SayWhatWasFoundAndWhatToRun) {
  struct Case {
    const char* what;
    std::string why;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"no socket",
       notRunning("/var/run/corvane-proxy-501.sock"),
       {"the helper is not running (no socket at /var/run/corvane-proxy-501.sock)",
        "sudo launchctl bootstrap system /Library/LaunchDaemons/com.corvane.proxyhelper.plist",
        "INSTALL"}},
      {"root, for a named user",
       notAskedAsRoot(501).why,
       {"not asked (it never answers root)", "sudo -u '#501' corvane-proxyctl status"}},
      {"root, for no one named", notAskedAsRoot(0).why, {"sudo -u '#UID' corvane-proxyctl status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& text : c.says) EXPECT_NE(c.why.find(text), std::string::npos) << c.why;
  }
}

}  // namespace
}  // namespace corvane::proxyctl
