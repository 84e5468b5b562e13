#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// The lowest user id the helper serves: below it are the system's own users.
inline constexpr std::uint32_t kSmallestOwner = 500;

// Why this process may neither serve `owner` nor restore for it: it is not
// root, or `owner` is one of the system's own users (below kSmallestOwner).
// Empty when it may. The daemon and the administrator's modes ask it first.
std::string notAllowed(std::uint32_t owner);

}  // namespace corvane
