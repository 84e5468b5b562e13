#pragma once

#include <functional>
#include <string>

// The system log, through syslog(3): on macOS it reaches the unified log
// (`log show`, Console.app), on Linux whatever listens at /dev/log. The
// process's one writer can be replaced, so that a test sees the messages.
namespace corvane::platform {

enum class LogPriority {
  notice,  // something the daemon did: LOG_NOTICE
  error,   // something that failed: LOG_ERR
};

// Sends one message, under the daemon's name and facility LOG_DAEMON. Never
// throws; a log that cannot be reached drops the message (syslog(3) reports
// nothing).
void systemLog(LogPriority priority, const std::string& message);

using SystemLogWriter = std::function<void(LogPriority, const std::string&)>;
// Makes `writer` receive every later message instead of syslog(3); an empty
// one puts syslog(3) back.
void replaceSystemLog(SystemLogWriter writer);

// The name the daemon's messages carry (openlog's ident).
inline constexpr const char* kSystemLogName = "corvane-proxyhelper";

}  // namespace corvane::platform
