#include "networksetup/tool.h"

#include "common/failure.h"
#include "networksetup/listing.h"
#include "text/words.h"

namespace corvane {
namespace {

// Runs `run`; a refusal of a run for one service gets that service's name
// after its reason ("... exited with status 5 (service \"Wi-Fi\")"): with several
// services, the option alone does not say which. Every run but the listing
// names its service right after the option; the values after it are the
// user's, and never named.
template <typename Run>
auto forService(const ToolArgs& args, Run run) {
  try {
    return run();
  } catch (const HelperFailure& refusal) {
    if (args.size() < 2) throw;
    throw HelperFailure::invalid(refusal.reason() + " (service " + text::cutName(args[1]) + ")");
  }
}

}  // namespace

std::string ToolAt::run(const ToolArgs& args) {
  return forService(args, [&] { return runTool(path_, args, limit_); });
}

std::string ToolAt::query(const ToolArgs& args) {
  return forService(args, [&] { return runToolStrict(path_, args, limit_); });
}

void ToolAt::apply(const ToolArgs& args) {
  forService(args, [&] { runSetting(path_, args, limit_); });
}

std::vector<std::string> listServices(Tool& tool) {
  return serviceNames(tool.run({"-listallnetworkservices"}));
}

}  // namespace corvane
