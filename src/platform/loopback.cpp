#include "platform/loopback.h"

#include <cstring>

namespace corvane::platform {

const unsigned char* ipv4Part(const unsigned char* bytes, std::size_t size) {
  if (size == 4) return bytes;
  if (size == 16 && std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) return bytes + 12;
  return nullptr;
}

bool isIpv4Loopback(const unsigned char* bytes, std::size_t size) {
  static const unsigned char kLoopback[4] = {127, 0, 0, 1};
  const unsigned char* four = ipv4Part(bytes, size);
  return four != nullptr && std::memcmp(four, kLoopback, 4) == 0;
}

bool isIpv4Wildcard(const unsigned char* bytes, std::size_t size) {
  static const unsigned char kZeros[4] = {};
  const unsigned char* four = ipv4Part(bytes, size);
  return four != nullptr && std::memcmp(four, kZeros, 4) == 0;
}

}  // namespace corvane::platform
