// networksetup-standin: takes the place of macOS's /usr/sbin/networksetup on
// systems that lack it. It keeps the simulated machine in a JSON state file
// (CORVANE_STANDIN_STATE), logs every call (CORVANE_STANDIN_LOG, by default
// the state path with ".calls.jsonl" added) and misbehaves on demand.
// Its own setup problems end it with status 70 and a message on standard
// error, which the real tool never gives.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "commands.h"
#include "fault_actions.h"
#include "faults.h"
#include "io.h"
#include "state.h"

namespace corvane::standin {
namespace {

std::string environment(const char* name) {
  const char* value = ::getenv(name);
  return value == nullptr ? "" : value;
}

int run(const std::vector<std::string>& args) {
  // Examined before this program opens anything of its own, so the log
  // shows exactly what the caller let the child inherit.
  const std::vector<std::string> standard = standardDescriptors();
  const std::vector<int> inherited = openDescriptors();

  const std::string statePath = environment("CORVANE_STANDIN_STATE");
  std::string logPath = environment("CORVANE_STANDIN_LOG");
  if (logPath.empty() && !statePath.empty()) logPath = statePath + ".calls.jsonl";
  // Every call is logged before anything else happens, even one that fails.
  const std::int64_t call =
      logPath.empty() ? 0 : appendCall(logPath, callLine(args, inherited, standard));
  if (statePath.empty()) throw SetupError("CORVANE_STANDIN_STATE is not set");

  std::optional<Fd> lock(lockDirectoryOf(statePath));
  State state = loadState(statePath);
  const std::vector<Fault> faults = faultsFromJson(state.faults);
  const Fault* fault = selectFault(faults, call, args);
  if (fault != nullptr) {
    // Unlocked while it waits, hangs or ends, so that no writer waits on it;
    // the command then reads the state as it is by then, as the real tool would.
    lock.reset();
    actBefore(*fault);
    lock.emplace(lockDirectoryOf(statePath));
    state = loadState(statePath);
  }

  Outcome outcome = runCommand(state, args);
  if (outcome.changed) saveState(statePath, state);
  lock.reset();
  if (fault != nullptr) outcome.output = alterOutput(*fault, std::move(outcome.output));
  writeOrThrow(STDOUT_FILENO, outcome.output, "standard output");
  return outcome.status;
}

}  // namespace
}  // namespace corvane::standin

int main(int argc, char** argv) {
  using namespace corvane::standin;
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    writeAll(STDERR_FILENO, std::string("networksetup-standin: ") + error.what() + "\n");
    return kSetupErrorStatus;
  }
}
