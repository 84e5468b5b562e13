// The table format of Linux's /proc/net/tcp and /proc/net/tcp6 is plain text
// and parsed on every platform, so that it is tested everywhere; only Linux
// reads the files.
#include <array>
#include <charconv>
#include <cstring>
#include <sstream>

#include "platform/listeners.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kListenState = "0A";

std::optional<std::uint32_t> hex32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The kernel prints each 32-bit word of the address as it lies in memory,
// read as a host-order number; copying the number back gives the bytes.
std::optional<std::vector<unsigned char>> addressBytes(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t at = 0; at < hex.size(); at += 8) {
    const auto word = hex32(hex.substr(at, 8));
    if (!word) return std::nullopt;
    unsigned char four[4];
    std::memcpy(four, &*word, 4);
    bytes.insert(bytes.end(), four, four + 4);
  }
  return bytes;
}

bool takesLoopback(const std::vector<unsigned char>& address) {
  const std::array<unsigned char, 4> loopback = {127, 0, 0, 1};
  const std::array<unsigned char, 4> any = {0, 0, 0, 0};
  auto isV4 = [&](const unsigned char* four) {
    return std::memcmp(four, loopback.data(), 4) == 0 || std::memcmp(four, any.data(), 4) == 0;
  };
  if (address.size() == 4) return isV4(address.data());
  // ::, or ::ffff:127.0.0.1 / ::ffff:0.0.0.0 (an IPv6 socket that takes IPv4).
  static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const unsigned char zeros[16] = {};
  if (std::memcmp(address.data(), zeros, 16) == 0) return true;
  return std::memcmp(address.data(), mappedPrefix, 12) == 0 && isV4(address.data() + 12);
}

}  // namespace

std::vector<uid_t> loopbackListenersInProcTable(std::string_view table, std::uint16_t port) {
  std::vector<uid_t> found;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
      continue;
    if (state != kListenState) continue;
    const std::size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    const auto localPort = hex32(std::string_view(local).substr(colon + 1));
    const auto address = addressBytes(std::string_view(local).substr(0, colon));
    if (!localPort || *localPort != port || !address || !takesLoopback(*address)) continue;
    std::uint32_t owner = 0;
    const auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
    if (error != std::errc() || end != uid.data() + uid.size()) continue;
    found.push_back(owner);
  }
  return found;
}

}  // namespace corvane::platform
