#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol.h"

namespace corvane {

// The most entries, and the longest entry in bytes, of the administrator's
// bypass list: with a service's own entries after it, a switch writes at
// most kMaxListEntries plus the record's own (kMaxBypassEntries) entries.
inline constexpr std::size_t kMaxListEntries = 64;
inline constexpr std::size_t kMaxListEntryBytes = 255;

// The bypass list unless the daemon's command line gives another.
std::vector<std::string> fixedBypass();

// What every service is pointed at while the local proxy is on: 127.0.0.1 at
// `port`, with `bypass` as its bypass domains, followed by the service's own
// saved entries when `keepOwnBypass` is set.
struct LocalProxy {
  std::uint16_t port = protocol::kLocalPort;
  std::vector<std::string> bypass = fixedBypass();
  bool keepOwnBypass = false;

  bool operator==(const LocalProxy&) const = default;
};

// The administrator's "--bypass" list: comma-separated entries, each valid
// UTF-8 of 1 to kMaxListEntryBytes bytes with no blank, control character
// or comma; at most kMaxListEntries of them and no two alike. Either the
// entries, or why the list is refused, in words.
struct BypassList {
  std::vector<std::string> entries;
  std::string problem;  // empty when the list is good
};
BypassList parseBypassList(std::string_view list);

// The daemon's command line options that make `local`, every one spelled
// out: "--port 7897 --bypass localhost,127.0.0.1,*.local", then
// " --keep-own-bypass" when set.
std::string optionsLine(const LocalProxy& local);

// The bypass domains a service gets while on: the list, then (with
// keepOwnBypass) the record's own entries in their order, each that the list
// already holds (compared exactly) left out.
std::vector<std::string> bypassWhileOn(const LocalProxy& local,
                                       const std::vector<std::string>& own);

}  // namespace corvane
