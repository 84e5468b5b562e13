#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::proxyctl {

// Every line fits 80 columns, a terminal's width.
inline constexpr std::string_view kUsage =
    "usage: corvane-proxyctl COMMAND [--owner UID]\n"
    "  status [--verbose]       ON while your own proxy settings are held, else OFF\n"
    "                           (--verbose: and every network service's settings)\n"
    "  enable [--port PORT]     save your settings once, then switch every enabled\n"
    "                           service to 127.0.0.1:PORT (default: the port in\n"
    "                           effect while on, else the helper's, 7897 unless set)\n"
    "  restore                  put the saved settings back and forget them\n"
    "  run [--port PORT] -- COMMAND [ARG...]\n"
    "                           enable, run COMMAND, restore if this run enabled\n"
    "  heal [--grace SECONDS]   restore if nothing of yours serves the port the\n"
    "                           switched services point at (SECONDS: 0 to 3600,\n"
    "                           default 5)\n"
    "  why                      the helper's last automatic action or failure,\n"
    "                           with its time\n"
    "  version                  this client's version and the helper's\n"
    "  --help | --version       this text | this client's version\n"
    "Options go after the command. --owner UID names the user the helper serves\n"
    "(default: you). The helper answers only that user's own processes, never\n"
    "root; as root, ask as that user: sudo -u '#UID' corvane-proxyctl COMMAND\n"
    "(root may run status --verbose: it reads the settings, and asks nothing)\n";

// What a refused command line gets after its one-line reason.
inline constexpr std::string_view kSeeHelp = "Try 'corvane-proxyctl --help'.\n";

// Longest grace period `heal` accepts, in seconds.
inline constexpr int kMaxGraceSeconds = 3600;

enum class Verb { status, enable, restore, run, heal, why, helperVersion, help, version };

struct Invocation {
  Verb verb = Verb::help;
  uid_t owner = 0;
  int graceSeconds = 5;               // heal only
  std::optional<std::uint16_t> port;  // enable and run only: the local proxy's port
  bool verbose = false;               // status only: every service's settings too
  std::vector<std::string> command;   // run only: COMMAND and its arguments
  bool operator==(const Invocation&) const = default;
};

struct ParseResult {
  std::optional<Invocation> invocation;  // nothing for bad usage
  std::string problem;                   // then: what is wrong
};

// Reads the arguments after the program name. "--help" or "--version"
// anywhere before a "--" wins over everything else (the first of them, if
// both). `caller` is the owner when no --owner is given. Root is refused
// every request, since the helper never answers it, with the `sudo -u`
// command that asks as the served user (the one --owner names, else
// `installed`, the user the installed helper serves, if known); only
// `status --verbose`, which reads the settings, runs as root. A problem is
// one line, or for root that line and the command on its own (complain.h).
ParseResult parseArgs(std::span<const std::string_view> args, uid_t caller,
                      std::optional<uid_t> installed = std::nullopt);

// The word sent to the helper for the plain requests (status, enable,
// restore, why, version).
std::string_view requestWord(Verb verb);

}  // namespace corvane::proxyctl
