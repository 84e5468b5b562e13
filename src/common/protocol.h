#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the helper and its client must agree on, kept in one place so that
// neither side can drift from the other.
namespace corvane::protocol {

// Request words: one per connection.
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kEnable = "enable";
inline constexpr std::string_view kRestore = "restore";

// The owner's question: why the daemon last did or failed to do something
// by itself or for a request. Its reply is one line, not a word: the last
// automatic action or failure with its time, or kWhyNone.
inline constexpr std::string_view kWhy = "why";
inline constexpr std::string_view kWhyNone = "none";
// The longest `why` reply, with its line feed.
inline constexpr std::size_t kMaxWhyBytes = 512;
// Leads in a `why` reply that tells of the daemon giving the settings back
// by itself since the last enable or restore: `status` shows such a line.
inline constexpr std::string_view kWhyNews = "since your last request: ";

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

// The local proxy every service is pointed at while enabled.
inline constexpr std::string_view kLocalHost = "127.0.0.1";
inline constexpr std::uint16_t kLocalPort = 7897;
// "127.0.0.1:7897", for messages.
std::string localEndpoint();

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
