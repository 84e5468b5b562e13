#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// The whole text as a decimal integer: an optional "+" or "-", then one or
// more ASCII digits and nothing else, within the range of int64. Every
// integer the helper or the client reads goes through here; callers narrow
// the range to what they accept.
std::optional<std::int64_t> parseDecimal(std::string_view text);

}  // namespace corvane
