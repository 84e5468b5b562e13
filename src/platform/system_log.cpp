#include "platform/system_log.h"

#include <syslog.h>

#include <mutex>
#include <utility>

namespace corvane::platform {
namespace {

// syslog(3) and its openlog(3) are the same on macOS and Linux: macOS's
// syslog(3) man page sends them to the unified log, with the ident as the
// sender and the process as the executable's name.
void writeSyslog(LogPriority priority, const std::string& message) {
  static std::once_flag opened;
  // LOG_PID: several daemons (one per user) share the name.
  std::call_once(opened, [] { ::openlog(kSystemLogName, LOG_PID, LOG_DAEMON); });
  ::syslog((priority == LogPriority::error ? LOG_ERR : LOG_NOTICE) | LOG_DAEMON, "%s",
           message.c_str());
}

SystemLogWriter& writer() {
  static SystemLogWriter current;
  return current;
}

}  // namespace

void systemLog(LogPriority priority, const std::string& message) {
  try {
    if (const SystemLogWriter& replaced = writer()) {
      replaced(priority, message);
      return;
    }
  } catch (...) {
    return;  // a test's writer that throws loses only its own message
  }
  writeSyslog(priority, message);
}

void replaceSystemLog(SystemLogWriter replacement) {
  writer() = std::move(replacement);
}

}  // namespace corvane::platform
