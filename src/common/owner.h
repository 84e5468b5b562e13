#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// Decimal user id from the command line: an optional sign, digits only, a
// value within 0..4294967295 ("-0" is 0).
std::optional<std::uint32_t> parseOwner(std::string_view text);

}  // namespace corvane
