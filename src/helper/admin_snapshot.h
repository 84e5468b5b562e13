#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helper/findings.h"
#include "helper/service.h"
#include "records/records.h"

// What the administrator's check and restore share: their way of speaking,
// and the one reader of the held snapshot that both judge.
namespace corvane {

// A line on standard output, for what is found.
void say(const std::string& line);
// A line on standard error, for why a mode fails.
void complain(const std::string& line);

// The exception being handled, in words: a refusal's reason, or a failed
// call's context and error. Only valid inside a catch block.
std::string describeCurrent();

// The helper invoked in another mode for the same user, to be shown in full.
std::string adminCommand(std::string_view program, std::string_view mode, std::uint32_t owner);

// How an administrator stops the daemon and starts it again, as launchd runs
// it: the two launchctl command lines.
inline constexpr std::string_view kStopDaemon = "sudo launchctl bootout system/com.corvane.proxyhelper";
inline constexpr std::string_view kStartDaemon =
    "sudo launchctl bootstrap system /Library/LaunchDaemons/com.corvane.proxyhelper.plist";

// What to say to an administrator whose one-shot restore found a daemon:
// ask it, or stop it and start it again afterwards.
std::string askOrStopTheDaemon(std::uint32_t owner);

// Why neither mode may run at all; empty when they may.
std::string notAllowed(const CorvaneProxyService& service);

// A held snapshot with each record judged against the services listed now.
struct Held {
  Snapshot snapshot;
  std::vector<RecordFinding> findings;
};

enum class Found {
  nothing,  // no snapshot file
  held,     // read, and every record judged
  unsafe,   // a file the daemon refuses to read: left for root to look at
  failed,   // read, or judged, in vain: the reason is in the words
};

// Reads and judges the snapshot file as the daemon would; `why` says what
// went wrong, in words.
Found readHeld(CorvaneProxyService& service, Held& held, std::string& why);

}  // namespace corvane
