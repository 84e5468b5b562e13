#include "service/allowed.h"

#include <unistd.h>

namespace corvane {

std::string notAllowed(std::uint32_t owner) {
  if (::geteuid() != 0) return "must be run as root";
  if (owner < kSmallestOwner)
    return "user id " + std::to_string(owner) + " is below " + std::to_string(kSmallestOwner) +
           ": the helper serves no such user";
  return {};
}

}  // namespace corvane
