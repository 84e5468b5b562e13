#pragma once

#include <string_view>

namespace corvane {

// Whether the tool's output carries its own error sentence: a line that
// starts with "** Error" or "Error:" (in any letter case, after blanks), or
// "... is not a recognized network service". The tool has been seen to print
// these with exit status 0, and a report made of them would read as "no
// proxy" and be saved as the user's settings. A real report never carries
// any of them. Input must be valid UTF-8.
bool carriesToolError(std::string_view output);

}  // namespace corvane
