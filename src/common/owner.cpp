#include "common/owner.h"

#include "common/decimal.h"

namespace corvane {

std::optional<std::uint32_t> parseOwner(std::string_view text) {
  const auto value = parseDecimal(text);
  if (!value || *value < 0 || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace corvane
