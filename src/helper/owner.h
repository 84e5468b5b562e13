#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// Decimal user id from the command line: optional sign, digits only, within
// 0..4294967295 at every step of the accumulation.
std::optional<std::uint32_t> parseOwner(std::string_view text);

}  // namespace corvane
