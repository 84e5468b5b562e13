#pragma once

#include <cstddef>

// 127.0.0.1 and the IPv4-mapped form in which an IPv6 socket shows an IPv4
// address (::ffff:a.b.c.d), for the readers of the system's socket lists.
namespace corvane::platform {

inline constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The IPv4 address that `size` bytes stand for: a 4-byte address itself, a
// 16-byte one when it is IPv4-mapped; nullptr for any other.
const unsigned char* ipv4Part(const unsigned char* bytes, std::size_t size);

// 127.0.0.1, as a 4-byte address or IPv4-mapped in 16.
bool isIpv4Loopback(const unsigned char* bytes, std::size_t size);

// 0.0.0.0, as a 4-byte address or IPv4-mapped in 16.
bool isIpv4Wildcard(const unsigned char* bytes, std::size_t size);

}  // namespace corvane::platform
