#include "networksetup/tool.h"

#include "networksetup/listing.h"

namespace corvane {

std::string ToolAt::run(const ToolArgs& args) {
  return runTool(path_, args, limit_);
}

std::string ToolAt::query(const ToolArgs& args) {
  return runToolStrict(path_, args, limit_);
}

void ToolAt::apply(const ToolArgs& args) {
  runSetting(path_, args, limit_);
}

std::vector<std::string> listServices(Tool& tool) {
  return serviceNames(tool.run({"-listallnetworkservices"}));
}

}  // namespace corvane
