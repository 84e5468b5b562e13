#include "common/decimal.h"

#include <charconv>

namespace corvane {

std::optional<std::int64_t> parseDecimal(std::string_view text) {
  const bool withSign = text.starts_with('+') || text.starts_with('-');
  const std::string_view digits = text.substr(withSign ? 1 : 0);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  // from_chars takes a "-" but no "+".
  const std::string_view number = text.starts_with('-') ? text : digits;
  std::int64_t value = 0;
  const char* end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace corvane
