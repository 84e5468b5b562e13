#include "common/error.h"

#include <string>

namespace corvane {

std::system_error posixError(std::string_view operation, std::string_view path, int error) {
  std::string context(operation);
  if (!path.empty()) context.append(" ").append(path);
  return std::system_error(error, std::generic_category(), context);
}

}  // namespace corvane
