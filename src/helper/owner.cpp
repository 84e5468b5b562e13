#include "helper/owner.h"

#include <cstdint>

namespace corvane {

std::optional<std::uint32_t> parseOwner(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kMax = UINT32_MAX;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Every step must stay in range, so "-0" passes and "-1" does not.
    value = negative ? value * 10 - digit : value * 10 + digit;
    if (value < 0 || value > kMax) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace corvane
