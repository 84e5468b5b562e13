#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/system_log.h"

namespace corvane::testing {

// Takes the system log's place while it lives, keeping every message.
class SystemLogSeen {
 public:
  SystemLogSeen() {
    platform::replaceSystemLog([this](platform::LogPriority priority, const std::string& text) {
      seen.emplace_back(priority, text);
    });
  }
  SystemLogSeen(const SystemLogSeen&) = delete;
  SystemLogSeen& operator=(const SystemLogSeen&) = delete;
  ~SystemLogSeen() { platform::replaceSystemLog({}); }

  std::vector<std::pair<platform::LogPriority, std::string>> seen;
};

}  // namespace corvane::testing
