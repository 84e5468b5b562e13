#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the helper's sentences name what they speak of: a name quoted so that
// a terminal shows it as it is, and a noun counted.
namespace corvane::text {

// A name between double quotes, control characters written as \xNN, so that
// nothing from a file reaches a terminal as a control sequence.
std::string quotedName(std::string_view name);

// `one` for a count of one, `many` for any other: plural(n, "it", "them").
std::string_view plural(std::size_t count, std::string_view one, std::string_view many);

// "1 service", "3 services", "0 services".
std::string countOf(std::size_t count, std::string_view noun);

}  // namespace corvane::text
