#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The domains in a "-getproxybypassdomains" output, in printed order. Blank
// lines and the tool's "no domains" sentence are dropped.
std::vector<std::string> bypassList(std::string_view output);

// Why a "-getproxybypassdomains" output is no listing, for a capture that
// saves it: a line that bypassList would keep holds a blank (tab or space
// separator) or a control character inside, which no domain does. Such a
// line is a message printed in place of the list ("Could not read the bypass
// domains: ..."), even at exit status 0, and saved it would be written back
// in place of the user's own domains. The tool's sentence for no domains is
// dropped before the test, as bypassList drops it. Nothing when every line
// may be a domain. Input must be valid UTF-8.
std::optional<std::string> bypassListingFault(std::string_view output);

}  // namespace corvane
