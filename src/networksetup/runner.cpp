#include "networksetup/runner.h"

#include <string>
#include <utility>

#include "common/failure.h"
#include "networksetup/tool_error.h"
#include "platform/spawn.h"
#include "text/unicode.h"

namespace corvane {
namespace {

// The run as a refusal names it: the tool and its option, never the service
// names and values that follow, which are the user's.
std::string describeRun(const std::string& path, const ToolArgs& args) {
  return args.empty() ? path : path + " " + args.front();
}

// Everything the tool printed, as bytes; throws unless it exited with 0.
std::string runToBytes(const std::string& path, const ToolArgs& args) {
  platform::ChildRun run = platform::runChild(path, args);
  if (!platform::exitedWithZero(run.status))
    throw HelperFailure::invalid(describeRun(path, args) + " " + platform::describeEnd(run.status));
  return std::move(run.output);
}

}  // namespace

std::string runTool(const std::string& path, const ToolArgs& args) {
  std::string output = runToBytes(path, args);
  if (!text::isValidUtf8(output)) return {};
  return output;
}

std::string runToolStrict(const std::string& path, const ToolArgs& args) {
  std::string output = runToBytes(path, args);
  if (!text::isValidUtf8(output))
    throw HelperFailure::invalid(describeRun(path, args) + " printed text that is not UTF-8");
  if (carriesToolError(output))
    throw HelperFailure::invalid(describeRun(path, args) + " printed an error sentence");
  return output;
}

void runSetting(const std::string& path, const ToolArgs& args) {
  // Output that is not UTF-8 is no sentence to look for; the status decides.
  const std::string output = runTool(path, args);
  if (carriesToolError(output))
    throw HelperFailure::invalid(describeRun(path, args) + " printed an error sentence");
}

}  // namespace corvane
