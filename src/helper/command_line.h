#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/watch_settings.h"
#include "networksetup/runner.h"
#include "switching/local_proxy.h"

namespace corvane {

// What --help prints; every line fits 80 columns.
inline constexpr std::string_view kHelperUsage =
    "usage: corvane-proxyhelper --owner UID [--watch-interval S] [--watch-grace S]\n"
    "                           [--services-interval S] [--tool-timeout S]\n"
    "                           [--port PORT] [--bypass LIST] [--keep-own-bypass]\n"
    "       corvane-proxyhelper --check --owner UID\n"
    "       corvane-proxyhelper --restore [--drop-gone] --owner UID\n"
    "       corvane-proxyhelper --help | --version\n"
    "Runs as root for the user UID: the daemon (launchd starts it), the\n"
    "administrator's check of a held snapshot, or one restore with the daemon\n"
    "stopped. See corvane-proxyhelper(8).\n";

// What the helper binary was asked to do.
struct HelperCommand {
  enum class Mode {
    serve,    // the daemon
    check,    // report why a restore would or would not succeed; change nothing
    restore,  // one-shot restore with the daemon stopped
    help,     // print the usage
    version,  // print the name and the version
  };
  Mode mode = Mode::serve;
  bool dropGone = false;  // restore only: give up on records whose service is not live
  std::uint32_t owner = 0;
  // The daemon's watch while the local proxy is on, in seconds: how often it
  // looks at the local endpoint, how long it lets the endpoint go unserved
  // (a proxy that restarts), and how often it lists the network services.
  std::uint32_t watchInterval = kWatchIntervalSeconds;
  std::uint32_t watchGrace = kWatchGraceSeconds;
  std::uint32_t servicesInterval = kServicesIntervalSeconds;
  // How long one tool run may take before it is killed and fails.
  std::uint32_t toolTimeout = static_cast<std::uint32_t>(kToolTimeLimit.count());
  // The daemon's default port, its bypass list, and whether each service's
  // own entries follow the list while the local proxy is on.
  LocalProxy local;

  bool operator==(const HelperCommand&) const = default;
};

// Reads the arguments after the program name. "--help" or "--version"
// anywhere wins over everything else (the first of them, if both), so that
// they answer whatever the rest says. Otherwise "--owner UID" is required;
// "--check" or "--restore" (with "--drop-gone" beside it) may come before or
// after it; the daemon alone takes "--watch-interval", "--watch-grace",
// "--services-interval" and "--tool-timeout", each with a whole number of
// seconds (1 to 86400; the grace may be 0), "--port PORT", "--bypass LIST"
// (parseBypassList) and "--keep-own-bypass". Nothing for anything else: a
// repeated or unknown option, a missing id or number, "--drop-gone" without
// "--restore". A refused bypass list's reason goes to `problem`, when given:
// the daemon must not start with a list it would fail on later, and the
// administrator learns why.
std::optional<HelperCommand> parseCommandLine(std::span<const std::string_view> args,
                                              std::string* problem = nullptr);

}  // namespace corvane
