#pragma once

#include <string_view>

namespace corvane {

// This build's version, as `NAME --version` and the `version` request word
// tell it: the project version of the top CMakeLists.txt, the same line the
// release archive's name is made from (scripts/release.d/version).
std::string_view programVersion();

}  // namespace corvane
