#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rows of Linux's /proc/net/tcp and /proc/net/tcp6. The text is parsed
// on every platform, so that it is tested everywhere; only Linux reads the
// files.
namespace corvane::platform {

// The kernel's TCP states as the tables print them (include/net/tcp_states.h).
inline constexpr unsigned kProcTcpEstablished = 0x01;
inline constexpr unsigned kProcTcpTimeWait = 0x06;
inline constexpr unsigned kProcTcpListen = 0x0A;

struct ProcTcpRow {
  std::vector<unsigned char> localAddress;  // 4 bytes (tcp) or 16 (tcp6), network order
  std::uint16_t localPort = 0;
  std::vector<unsigned char> remoteAddress;
  std::uint16_t remotePort = 0;
  unsigned state = 0;
  uid_t uid = 0;  // who made the socket; a server side has its listener's
};

// One line of a table; nothing for the heading and for lines that do not
// parse.
std::optional<ProcTcpRow> parseProcTcpRow(std::string_view line);

// Every row of a table that parses.
std::vector<ProcTcpRow> parseProcTcpTable(std::string_view table);

// The texts of /proc/net/tcp and /proc/net/tcp6, in that order (Linux only);
// a kernel without IPv6 has no tcp6 table, which is then left out. Nothing,
// with `why` set, when a table cannot be read.
std::optional<std::vector<std::string>> readProcTcpTables(std::string& why);

}  // namespace corvane::platform
