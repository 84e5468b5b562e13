#pragma once

#include <string_view>
#include <vector>

// The one routine that breaks tool output into lines, and the two ways its
// callers trim them. Input must be valid UTF-8.
namespace corvane {

// Splits at every line-break character, each ending a line on its own (so CR LF
// leaves an empty line between them). Text before the first and after the last
// break are lines too; the views point into `text`.
std::vector<std::string_view> splitLines(std::string_view text);

// Trims tab and space separators (category Zs).
std::string_view trimBlanks(std::string_view line);
// Trims tab, space separators and line-break characters.
std::string_view trimBlanksAndBreaks(std::string_view line);

}  // namespace corvane
