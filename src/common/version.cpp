#include "common/version.h"

namespace corvane {

// CORVANE_VERSION comes from CMake's project version (src/CMakeLists.txt).
std::string_view programVersion() {
  return CORVANE_VERSION;
}

}  // namespace corvane
