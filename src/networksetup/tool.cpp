#include "networksetup/tool.h"

#include "networksetup/listing.h"

namespace corvane {

std::string ToolAt::run(const ToolArgs& args) {
  return runTool(path_, args);
}

std::string ToolAt::query(const ToolArgs& args) {
  return runToolStrict(path_, args);
}

void ToolAt::apply(const ToolArgs& args) {
  runSetting(path_, args);
}

std::vector<std::string> listServices(Tool& tool) {
  return serviceNames(tool.run({"-listallnetworkservices"}));
}

}  // namespace corvane
