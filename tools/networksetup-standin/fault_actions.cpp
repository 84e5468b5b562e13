#include "fault_actions.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "io.h"

namespace corvane::standin {

namespace {

[[noreturn]] void printAndExit(std::string_view bytes, int status) {
  writeOrThrow(STDOUT_FILENO, bytes, "standard output");
  ::_exit(status);
}

[[noreturn]] void dieBy(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigset_t only;
  sigemptyset(&only);  // a macro on macOS: no ::
  sigaddset(&only, signal);
  // SIGKILL and SIGSTOP cannot be caught, ignored or blocked, and refuse sigaction.
  const bool settable = signal != SIGKILL && signal != SIGSTOP;
  if ((settable && ::sigaction(signal, &action, nullptr) != 0) ||
      ::sigprocmask(SIG_UNBLOCK, &only, nullptr) != 0 || ::raise(signal) != 0) {
    throw SetupError("cannot raise signal " + std::to_string(signal));
  }
  // Still here: this signal's default action is to ignore it or to stop.
  throw SetupError("signal " + std::to_string(signal) + " does not end a process");
}

[[noreturn]] void flood(std::size_t total) {
  const std::string_view line = "networksetup: flooding the pipe with filler text 0123456789\n";
  std::string chunk;
  while (chunk.size() < 65536) chunk += line;
  for (std::size_t left = total; left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    writeOrThrow(STDOUT_FILENO, std::string_view(chunk).substr(0, n), "standard output");
    left -= n;
  }
  ::_exit(0);
}

// A tool stuck for good: only a signal ends it.
[[noreturn]] void hang(std::string_view bytes) {
  writeOrThrow(STDOUT_FILENO, bytes, "standard output");
  for (;;) ::pause();
}

void pause(double seconds) {
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  timespec left{static_cast<time_t>(whole), static_cast<long>(fraction * 1e9)};
  while (::nanosleep(&left, &left) != 0) {
    if (errno != EINTR) throw SetupError("cannot sleep");
  }
}

}  // namespace

void actBefore(const Fault& fault) {
  switch (fault.action) {
    case FaultAction::exit:
    case FaultAction::raw:
      printAndExit(fault.text, fault.status);
    case FaultAction::signal:
      dieBy(fault.signal);
    case FaultAction::flood:
      flood(fault.bytes);
    case FaultAction::hang:
      hang(fault.text);
    case FaultAction::stderrFirst:
      // Before any standard output, in its own write, so a joined pipe shows
      // the message first.
      writeOrThrow(STDERR_FILENO, fault.text, "standard error");
      return;
    case FaultAction::sleep:
      pause(fault.seconds);
      return;
    case FaultAction::invalidUtf8:
      return;
  }
}

std::string alterOutput(const Fault& fault, std::string output) {
  if (fault.action != FaultAction::invalidUtf8) return output;
  // After the first line, so the damage sits inside otherwise good text.
  const std::size_t lineEnd = output.find('\n');
  output.insert(lineEnd == std::string::npos ? output.size() : lineEnd + 1, 1, '\xFF');
  return output;
}

}  // namespace corvane::standin
