#pragma once

#include <string>
#include <string_view>

namespace corvane::proxyctl {

// A word as a shell reads it back: plain when it is safe, else single-quoted.
std::string shellWord(std::string_view word);

}  // namespace corvane::proxyctl
