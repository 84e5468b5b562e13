#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "networksetup/runner.h"

namespace corvane {

// The network configuration tool, as the helper uses it: the one way the live
// settings are read and written. The helper's is ToolAt; tests hand in their
// own to fail any run they choose.
class Tool {
 public:
  virtual ~Tool() = default;

  // A lenient run: the service listing. Fails only as runTool does.
  virtual std::string run(const ToolArgs& args) = 0;
  // A run whose output becomes part of the snapshot: output that is not
  // valid UTF-8, or carries the tool's error sentence, fails it rather than
  // being taken as "nothing set".
  virtual std::string query(const ToolArgs& args) = 0;
  // A run that changes a setting: an error sentence fails it even with status 0.
  virtual void apply(const ToolArgs& args) = 0;
};

// The executable at an absolute path; each run is killed and fails once it
// has taken `limit`. A refusal of a run for one service names the service
// after the reason (runner.h names the tool and the option).
class ToolAt final : public Tool {
 public:
  explicit ToolAt(std::string path, std::chrono::seconds limit = kToolTimeLimit)
      : path_(std::move(path)), limit_(limit) {}

  std::string run(const ToolArgs& args) override;
  std::string query(const ToolArgs& args) override;
  void apply(const ToolArgs& args) override;

 private:
  const std::string path_;
  const std::chrono::seconds limit_;
};

// The enabled services the tool lists, in its order.
std::vector<std::string> listServices(Tool& tool);

}  // namespace corvane
