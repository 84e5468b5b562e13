#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the helper and its client must agree on, kept in one place so that
// neither side can drift from the other.
namespace corvane::protocol {

// Request words: one per connection.
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kEnable = "enable";
inline constexpr std::string_view kRestore = "restore";

// The owner's question: why the daemon last did or failed to do something
// by itself or for a request. Its reply is one line, not a word: the last
// automatic action or failure with its time (or the end of the request that
// put a request's failure behind it), or kWhyNone.
inline constexpr std::string_view kWhy = "why";
inline constexpr std::string_view kWhyNone = "none";
// The longest `why` reply, with its line feed.
inline constexpr std::size_t kMaxWhyBytes = 512;
// Leads in a `why` reply that tells of the daemon giving the settings back
// by itself since the last enable or restore: `status` shows such a line.
inline constexpr std::string_view kWhyNews = "since your last request: ";
// How the line of a failed restore request and that of the watch's failed
// give-back begin, after the helper's name: by them the client tells that
// what to advise next is a restore, not an enable.
inline constexpr std::string_view kRestoreFailedLead = "restore failed: ";
inline constexpr std::string_view kGiveBackFailedLead =
    "could not give the user's own proxy settings back";

// The owner's question: which version of the helper serves. Its reply is
// one line, the version alone (common/version.h), so that an app can tell
// whether to upgrade; a helper from before this word answers
// kInvalidAction.
inline constexpr std::string_view kVersion = "version";

// Reply words, sent with a line feed after them.
inline constexpr std::string_view kOn = "ON";
inline constexpr std::string_view kOff = "OFF";
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kFailed = "ERR_operation_failed";
inline constexpr std::string_view kInvalidAction = "ERR_invalid_action";
// Every refusal starts so; the client treats any such word as a failure.
inline constexpr std::string_view kErrorPrefix = "ERR_";

// The longest request, in bytes, before it is trimmed: a longer one is
// refused without a reply.
inline constexpr std::size_t kMaxRequestBytes = 32;

// The local proxy every service is pointed at while enabled: always this
// host; the port an enable names, or the daemon's default, this one unless
// its command line gives another ("--port").
inline constexpr std::string_view kLocalHost = "127.0.0.1";
inline constexpr std::uint16_t kLocalPort = 7897;
// "127.0.0.1:PORT", for messages.
std::string localEndpoint(std::uint16_t port = kLocalPort);

// A port as every side reads it: 1 to 5 ASCII digits, no sign, no leading
// zero, 1 to 65535. Nothing for any other text.
std::optional<std::uint16_t> parsePort(std::string_view text);

// What an "enable" request asks for: the port it names, or none ("enable"
// alone: the port in effect while a snapshot is held, else the default).
struct EnableRequest {
  std::optional<std::uint16_t> port;
  bool operator==(const EnableRequest&) const = default;
};
// Reads a trimmed request as "enable" or "enable PORT" (one blank between,
// the whole at most kMaxRequestBytes); nothing for any other text.
std::optional<EnableRequest> parseEnable(std::string_view request);
// The request word that asks for `port`, or for the port in effect.
std::string enableWord(std::optional<std::uint16_t> port);

// The owner's question: what an enable switches to. Its reply is one line,
// not a word (see targetLine).
inline constexpr std::string_view kTarget = "target";
// What the daemon switches every service to: the port in effect, its
// default, the bypass list, and whether each service's own entries follow it.
struct Target {
  std::uint16_t port = kLocalPort;
  std::uint16_t defaultPort = kLocalPort;
  bool keepOwnBypass = false;
  std::vector<std::string> bypass;
  bool operator==(const Target&) const = default;
};
// "port=7890 default=7897 keep-own-bypass=no bypass=localhost,127.0.0.1":
// entries hold no blank and no comma, so the line reads back unambiguously.
std::string targetLine(const Target& target);
// Nothing for a line that targetLine did not make.
std::optional<Target> parseTargetLine(std::string_view line);

// Where the control sockets live on a real system.
inline constexpr std::string_view kSocketDir = "/var/run";
// The control socket for `owner` in `dir`: DIR/corvane-proxy-OWNER.sock.
std::string socketPath(std::string_view dir, std::uint32_t owner);

// Where launchd appends the helper's standard error (its property list): the
// helper follows it through rotation, the client points the user to it.
inline constexpr std::string_view kLogFile =
    "/private/var/log/corvane-proxyhelper/corvane-proxyhelper.log";

// The daemon as launchd knows it, and where the install puts its property
// list and the helper (packaging/macos/com.corvane.proxyhelper.plist,
// packaging/install.cmake).
inline constexpr std::string_view kDaemonLabel = "com.corvane.proxyhelper";
inline constexpr std::string_view kDaemonPlist =
    "/Library/LaunchDaemons/com.corvane.proxyhelper.plist";
inline constexpr std::string_view kInstalledHelper =
    "/Library/PrivilegedHelperTools/corvane-proxyhelper";

}  // namespace corvane::protocol
