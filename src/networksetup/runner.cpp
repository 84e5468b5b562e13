#include "networksetup/runner.h"

#include <string>
#include <utility>

#include "common/failure.h"
#include "networksetup/report_shape.h"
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

// Everything the tool printed, as bytes; throws unless it exited with 0
// within the limit.
std::string runToBytes(const std::string& path, const ToolArgs& args, std::chrono::seconds limit) {
  platform::ChildRun run = platform::runChild(path, args, limit);
  if (run.timedOut)
    throw HelperFailure::invalid(describeRun(path, args) + " did not end within " +
                                 std::to_string(limit.count()) + " s");
  if (!platform::exitedWithZero(run.status))
    throw HelperFailure::invalid(describeRun(path, args) + " " + platform::describeEnd(run.status));
  return std::move(run.output);
}

}  // namespace

std::string runTool(const std::string& path, const ToolArgs& args, std::chrono::seconds limit) {
  std::string output = runToBytes(path, args, limit);
  if (!text::isValidUtf8(output)) return {};
  return output;
}

std::string runToolStrict(const std::string& path, const ToolArgs& args,
                          std::chrono::seconds limit) {
  std::string output = runToBytes(path, args, limit);
  if (!text::isValidUtf8(output))
    throw HelperFailure::invalid(describeRun(path, args) + " printed text that is not UTF-8");
  if (const auto fault = queryOutputFault(args, output))
    throw HelperFailure::invalid(describeRun(path, args) + " " + *fault);
  return output;
}

void runSetting(const std::string& path, const ToolArgs& args, std::chrono::seconds limit) {
  // Output that is not UTF-8 is no sentence to look for; the status decides.
  const std::string output = runTool(path, args, limit);
  if (carriesToolError(output))
    throw HelperFailure::invalid(describeRun(path, args) + " printed an error sentence");
}

}  // namespace corvane
