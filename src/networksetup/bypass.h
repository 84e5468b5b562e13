#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The domains in a "-getproxybypassdomains" output, in printed order. Blank
// lines and the tool's "no domains" sentence are dropped.
std::vector<std::string> bypassList(std::string_view output);

}  // namespace corvane
