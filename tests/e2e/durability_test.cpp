// The snapshot file must survive a power loss as the last answer left it:
// written whole and its rename made durable before any proxy is switched,
// and its removal made durable before "restore" (or a rolled-back first
// "enable") is answered. strace shows the order of the file system calls.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/client.h"
#include "e2e/sandbox.h"
#include "support/standin.h"

namespace corvane::e2e {
namespace {

using nlohmann::json;

const std::string kSnapshot = "system-proxy-snapshot.json";
const std::string kPort = "local-proxy-port";

// One call from a line of strace's log: the pid, any run of blanks (strace
// pads the pid column, so its width depends on how many processes the
// machine has started), then the call. A call that another traced process
// interrupted comes in two lines, "... <unfinished ...>" and
// "<... NAME resumed>...", joined here into one. Empty for other lines.
std::string callOf(const std::string& line, std::map<std::string, std::string>& unfinished) {
  const std::size_t digits = line.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos) return "";
  const std::string pid = line.substr(0, digits);
  const std::size_t call = line.find_first_not_of(" \t", digits);
  if (call == digits || call == std::string::npos) return "";
  std::string text = line.substr(call);
  const std::string pause = " <unfinished ...>";
  if (text.size() >= pause.size() &&
      text.compare(text.size() - pause.size(), pause.size(), pause) == 0) {
    unfinished[pid] = text.substr(0, text.size() - pause.size());
    return "";
  }
  if (text.rfind("<... ", 0) == 0) {
    const std::size_t resumed = text.find(" resumed>");
    const auto start = unfinished.find(pid);
    if (resumed == std::string::npos || start == unfinished.end()) return "";
    text = start->second + text.substr(resumed + 9);
    unfinished.erase(start);
  }
  return text;
}

// The helper's own file system steps, in order, from strace's lines such as
//   12 fsync(3</.../Corvane/system-proxy-snapshot.json.tmp-2-0>) = 0
//   12 rename("/.../system-proxy-snapshot.json.tmp-2-0", "/.../system-proxy-snapshot.json") = 0
// (-y names each descriptor's file). Everything else is left out.
std::vector<std::string> snapshotSteps(const std::string& trace) {
  std::vector<std::string> steps;
  std::map<std::string, std::string> unfinished;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::string text = callOf(line, unfinished);
    std::string step;
    if (text.rfind("fsync(", 0) == 0 || text.rfind("fdatasync(", 0) == 0) {
      if (text.find(kSnapshot + ".tmp-") != std::string::npos) {
        step = "sync temporary";
      } else if (text.find(kPort + ".tmp-") != std::string::npos) {
        step = "sync port temporary";
      } else if (text.find("/Corvane>") != std::string::npos) {
        step = "sync directory";
      }
    } else if (text.rfind("rename", 0) == 0) {
      if (text.find("/" + kSnapshot + "\")") != std::string::npos) step = "rename";
      if (text.find("/" + kPort + "\")") != std::string::npos) step = "rename port";
    } else if (text.rfind("unlink", 0) == 0) {
      if (text.find("/" + kSnapshot + "\"") != std::string::npos) step = "unlink";
      if (text.find("/" + kPort + "\"") != std::string::npos) step = "unlink port";
    }
    if (step.empty()) continue;
    if (text.size() < 4 || text.substr(text.size() - 4) != " = 0") step += " (failed)";
    steps.push_back(step);
  }
  return steps;
}

TEST(Durability, StepsAreReadFromStraceLinesWhateverThePidWidth) {
  const std::string dir = "/Library/Application Support/Corvane";
  const std::string temporary = dir + "/" + kSnapshot + ".tmp-2-0";
  const std::string file = dir + "/" + kSnapshot;
  const struct {
    const char* what;
    std::string trace;
    std::vector<std::string> steps;
  } rows[] = {
      {"four-digit pid, padded", "8834  fsync(8<" + temporary + ">) = 0\n", {"sync temporary"}},
      {"five-digit pid", "18834 rename(\"" + temporary + "\", \"" + file + "\") = 0\n", {"rename"}},
      {"one-digit pid, tab", "7\tfsync(4<" + dir + ">) = 0\n", {"sync directory"}},
      {"failed call",
       "8834  unlink(\"" + file + "\") = -1 ENOENT (No such file or directory)\n",
       {"unlink (failed)"}},
      {"interrupted by another process",
       "8834  fsync(8<" + temporary +
           "> <unfinished ...>\n"
           "8840  unlink(\"/sim/state.json.tmp\") = 0\n"
           "8834  <... fsync resumed>) = 0\n",
       {"sync temporary"}},
      {"no pid, or another file",
       "fsync(8<" + temporary + ">) = 0\n8834  fsync(3</sim/state.json>) = 0\n",
       {}},
  };
  for (const auto& row : rows) EXPECT_EQ(snapshotSteps(row.trace), row.steps) << row.what;
}

// strace writes its log on its own schedule, which may trail the helper's
// answer: wait (boundedly) until `count` steps are there, then take them.
std::vector<std::string> stepsOnceThere(const Sandbox& sandbox, std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> steps = snapshotSteps(sandbox.traceLog());
  while (steps.size() < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    steps = snapshotSteps(sandbox.traceLog());
  }
  return steps;
}

TEST(Durability, EverySaveAndRemovalOfTheSnapshotIsSyncedBeforeTheAnswer) {
  Sandbox sandbox;
  json state = {{"services", {testing::serviceState("Wi-Fi"), testing::serviceState("Ethernet")}}};
  sandbox.writeState(state);
  sandbox.trace();
  ASSERT_TRUE(sandbox.startServing(kOwner));
  const std::string socket = sandbox.socketPath(kOwner);

  EXPECT_EQ(request(socket, kOwner, "enable").reply, "OK\n");
  const auto saved = stepsOnceThere(sandbox, 9);
  EXPECT_EQ(request(socket, kOwner, "restore").reply, "OK\n");
  const auto restored = stepsOnceThere(sandbox, 14);

  // A first enable whose switch fails is rolled back: settings and file.
  state = sandbox.state();
  state["faults"] = {{{"match", {"-setsocksfirewallproxystate", "Ethernet", "on"}},
                      {"action", "exit"},
                      {"status", 1}}};
  sandbox.writeState(state);
  EXPECT_EQ(request(socket, kOwner, "enable").reply, "ERR_operation_failed\n");
  const auto rolledBack = stepsOnceThere(sandbox, 26);
  const std::string trace = sandbox.traceLog();
  sandbox.stop();

  // The port in effect is durable before the snapshot, and goes after it.
  const std::vector<std::string> save = {"sync port temporary", "rename port", "sync directory",
                                         "sync temporary",      "rename",      "sync directory"};
  const std::vector<std::string> remove = {"unlink", "sync directory", "unlink port",
                                           "sync directory"};
  // The start keeps its options for the administrator's check (their own
  // temporary and rename are not the snapshot's), and removes a port file
  // beside no snapshot: there is none. Each request's end is recorded after
  // it (last-request, whose own temporary and rename are not the snapshot's
  // either).
  const std::string ended = "sync directory";
  std::vector<std::string> expected = {"sync directory", "unlink port (failed)"};
  expected.insert(expected.end(), save.begin(), save.end());
  expected.push_back(ended);
  EXPECT_EQ(saved, expected);
  expected.insert(expected.end(), remove.begin(), remove.end());
  expected.push_back(ended);
  EXPECT_EQ(restored, expected);
  expected.insert(expected.end(), save.begin(), save.end());
  expected.insert(expected.end(), remove.begin(), remove.end());
  // Then the failure is recorded beside it (last-failure), and as the
  // request's end.
  expected.push_back("sync directory");
  expected.push_back(ended);
  EXPECT_EQ(rolledBack, expected);
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "strace's log:\n" << trace;
}

}  // namespace
}  // namespace corvane::e2e
