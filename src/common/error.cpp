#include "common/error.h"

#include <exception>
#include <string>

#include "common/failure.h"

namespace corvane {

std::system_error posixError(std::string_view operation, std::string_view path, int error) {
  std::string context(operation);
  if (!path.empty()) context.append(" ").append(path);
  return std::system_error(error, std::generic_category(), context);
}

std::string describeCurrentException() {
  try {
    throw;
  } catch (const HelperFailure& refusal) {
    return refusal.reason();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an exception of an unknown type";
  }
}

}  // namespace corvane
