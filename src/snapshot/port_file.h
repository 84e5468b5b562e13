#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The port in effect while a snapshot is held: the one every switched
// service points at, kept in a root-only file beside the snapshot, so that a
// daemon started again judges the port the services really point at.
namespace corvane {

// The file's name in the data directory.
inline constexpr const char* kPortFile = "local-proxy-port";
// Beside it, the options the daemon last started with (its default port and
// bypass list), one line, for the administrator's check: the daemon never
// answers root, so the check cannot ask it.
inline constexpr const char* kOptionsFile = "daemon-options";

// The file's content for `port`: its decimal digits and a line feed.
std::string portFileText(std::uint16_t port);

// The port that `bytes` (a port file's content) names: one port as every
// side spells it, then one line feed. Nothing for any other content.
std::optional<std::uint16_t> parsePortFile(std::string_view bytes);

// What reading the port file gave: the port, or why there is none, in words.
struct PortRead {
  std::optional<std::uint16_t> port;
  std::string why;  // when there is no port: "there is no ..." or the fault
};
// Reads the port file at `path` as the snapshot is read (a root-owned
// regular file, closed to group and others). Never throws.
PortRead readPortFile(const std::string& path) noexcept;

// Replaces the port file at `path`, in directory `dir`, durably: once this
// returns, a power loss cannot bring back the port it held before. Throws
// std::system_error.
void storePortFile(const std::string& dir, const std::string& path, std::uint16_t port);

// Removes the port file durably; none there is no error. Throws
// std::system_error.
void removePortFile(const std::string& dir, const std::string& path);

}  // namespace corvane
