// An app's session as docs/apps.md tells an app developer to write it: the
// page's own example, run as the served user beside the helper, with a proxy
// core of that user that keeps every connection open. The core keeps the
// proxy on past the watch's grace; once it stops, the example's poll sees the
// give-back, `why` tells it, and `restore` ends the session.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "e2e/ctl.h"
#include "e2e/sandbox.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

using namespace std::chrono_literals;

// The page's one Python block, under its "Example" heading.
std::string documentedExample() {
  const std::string page = testing::readFile(std::string(CORVANE_SOURCE_DIR) + "/docs/apps.md");
  const std::size_t heading = page.find("\n## Example\n");
  const std::string open = "```python\n";
  const std::size_t start = page.find(open, heading);
  const std::size_t end = page.find("\n```\n", start);
  if (heading == std::string::npos || start == std::string::npos || end == std::string::npos) {
    return "";
  }
  return page.substr(start + open.size(), end + 1 - start - open.size());
}

// A proxy core of the user that runs it: accepts every connection and keeps
// it open, as a proxy keeps its clients'; says its pid; ends with its parent.
constexpr const char* kCore = R"(import os, socket
server = socket.create_server(("127.0.0.1", 7897))
print("core", os.getpid(), flush=True)
parent, held = os.getppid(), []
server.settimeout(0.2)
while os.getppid() == parent:
    try:
        held.append(server.accept()[0])
    except socket.timeout:
        pass
)";

// The pid the core printed, or 0.
pid_t corePid(const std::string& out) {
  const std::size_t at = out.find("core ");
  if (at == std::string::npos) return 0;
  return static_cast<pid_t>(std::stol(out.substr(at + 5)));
}

// Stops the core by the pid it printed, whatever the test's end.
struct CoreStopper {
  pid_t pid = 0;
  ~CoreStopper() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

const nlohmann::json kWebProxy = {{"enabled", true}, {"server", "proxy.example"}, {"port", 8080}};
const nlohmann::json kLocal = {{"enabled", true}, {"server", "127.0.0.1"}, {"port", 7897}};

TEST(AppSession, TheDocumentedExampleSeesTheGiveBackOnceItsProxyStops) {
  const std::string example = documentedExample();
  ASSERT_NE(example, "") << "no ```python block under '## Example' in docs/apps.md";

  Sandbox sandbox;
  sandbox.writeState(
      {{"services", {{{"name", "Wi-Fi"}, {"web", kWebProxy}}, {{"name", "Ethernet"}}}}});
  // A grace of 3 s, looked at every second: the session takes seconds.
  ASSERT_TRUE(sandbox.startServing(kOwner, {"--watch-grace", "3", "--watch-interval", "1"}));
  testing::writeFile(sandbox.simDir() + "/session.py", example);
  testing::writeFile(sandbox.simDir() + "/core.py", kCore);
  for (const char* name : {"/session.py", "/core.py"}) {
    ASSERT_EQ(::chmod((sandbox.simDir() + name).c_str(), 0644), 0) << name;
  }

  BackgroundClient app(BesideHelper{}, sandbox, kOwner,
                       {"/usr/bin/python3", "/sim/session.py", "/usr/bin/python3", "/sim/core.py"});
  ASSERT_TRUE(app.waitForOutput("enable: OK\n")) << app.finish();
  CoreStopper core{corePid(app.outputSoFar())};
  ASSERT_GT(core.pid, 0) << app.outputSoFar();

  // The core keeps the proxy on well past the grace.
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(sandbox.state()["services"][0]["web"], kLocal);
  EXPECT_EQ(app.outputSoFar().find("given back"), std::string::npos)
      << "given back while the core listened: " << app.outputSoFar();

  // The core stops: the watch gives the settings back after the grace, the
  // example's poll sees it, asks why, and restores.
  ASSERT_EQ(::kill(core.pid, SIGTERM), 0);
  ASSERT_TRUE(app.waitForOutput("restore: OK\n", 60s)) << app.outputSoFar();
  const Outcome done = app.finish();
  EXPECT_EQ(done.status, 0) << done;
  EXPECT_EQ(done.err, "");
  // The core's line comes whenever it starts; the session's, in order.
  std::string session = done.out;
  const std::string coreLine = "core " + std::to_string(core.pid) + "\n";
  ASSERT_NE(session.find(coreLine), std::string::npos) << session;
  session.erase(session.find(coreLine), coreLine.size());
  EXPECT_TRUE(session.starts_with("helper " CORVANE_VERSION
                                  "\nenable: OK\ngiven back: since your last request: "))
      << session;
  EXPECT_TRUE(
      session.ends_with(" corvane-proxyhelper: gave the user's own proxy settings back: "
                        "nothing has listened at 127.0.0.1:7897 for 3 s\nrestore: OK\n"))
      << session;
  EXPECT_EQ(std::count(session.begin(), session.end(), '\n'), 4) << session;
  EXPECT_EQ(sandbox.state()["services"][0]["web"], kWebProxy);
}

}  // namespace
}  // namespace corvane::e2e
