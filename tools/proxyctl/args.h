#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::proxyctl {

inline constexpr std::string_view kUsage =
    "usage: corvane-proxyctl status|enable|restore [--owner UID]\n"
    "       corvane-proxyctl run [--owner UID] -- COMMAND [ARG...]\n"
    "       corvane-proxyctl heal [--owner UID] [--grace SECONDS]\n"
    "       corvane-proxyctl --help | --version\n";

// Longest grace period `heal` accepts, in seconds.
inline constexpr int kMaxGraceSeconds = 3600;

enum class Verb { status, enable, restore, run, heal, help, version };

struct Invocation {
  Verb verb = Verb::help;
  uid_t owner = 0;
  int graceSeconds = 5;              // heal only
  std::vector<std::string> command;  // run only: COMMAND and its arguments
  bool operator==(const Invocation&) const = default;
};

// Reads the arguments after the program name; nothing for bad usage.
// `caller` is the owner when no --owner is given.
std::optional<Invocation> parseArgs(std::span<const std::string_view> args, uid_t caller);

// The word sent to the helper for the three plain requests.
std::string_view requestWord(Verb verb);

}  // namespace corvane::proxyctl
