#include "platform/proc_net_tcp.h"

#include <array>
#include <charconv>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/listeners.h"
#include "platform/loopback.h"

namespace corvane::platform {
namespace {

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

// "0100007F:1ED9": an address and a port in hexadecimal.
bool parseEndpoint(std::string_view text, std::vector<unsigned char>& address,
                   std::uint16_t& port) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto bytes = addressBytes(text.substr(0, colon));
  const auto number = hex32(text.substr(colon + 1));
  if (!bytes || !number || *number > 0xFFFF) return false;
  address = *bytes;
  port = static_cast<std::uint16_t>(*number);
  return true;
}

bool takesLoopback(const std::vector<unsigned char>& address) {
  static const unsigned char zeros[16] = {};
  // ::, the IPv6 wildcard, takes IPv4 too unless the socket is v6only,
  // which the table does not show.
  if (address.size() == 16 && std::memcmp(address.data(), zeros, 16) == 0) return true;
  return isIpv4Loopback(address.data(), address.size()) ||
         isIpv4Wildcard(address.data(), address.size());
}

}  // namespace

std::optional<ProcTcpRow> parseProcTcpRow(std::string_view line) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
  std::istringstream fields{std::string(line)};
  std::string slot, local, remote, state, queues, timer, retransmits, uid;
  if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
    return std::nullopt;
  }
  ProcTcpRow row;
  const auto stateNumber = hex32(state);
  if (!stateNumber || !parseEndpoint(local, row.localAddress, row.localPort) ||
      !parseEndpoint(remote, row.remoteAddress, row.remotePort)) {
    return std::nullopt;
  }
  row.state = *stateNumber;
  std::uint32_t owner = 0;
  const auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
  if (error != std::errc() || end != uid.data() + uid.size()) return std::nullopt;
  row.uid = owner;
  return row;
}

std::vector<ProcTcpRow> parseProcTcpTable(std::string_view table) {
  std::vector<ProcTcpRow> rows;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    if (auto row = parseProcTcpRow(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

std::vector<uid_t> loopbackListenersInProcTable(std::string_view table, std::uint16_t port) {
  std::vector<uid_t> found;
  for (const ProcTcpRow& row : parseProcTcpTable(table)) {
    if (row.state == kProcTcpListen && row.localPort == port && takesLoopback(row.localAddress)) {
      found.push_back(row.uid);
    }
  }
  return found;
}

}  // namespace corvane::platform
