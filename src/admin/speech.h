#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the administrator's check and restore speak: the lines they print,
// the errors they describe and the commands they show.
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
// it: the two launchctl command lines, made of the label and the path that
// the client names too (common/protocol.h).
std::string stopDaemonCommand();
std::string startDaemonCommand();

// What to say to an administrator whose one-shot restore found a daemon:
// ask it, or stop it and start it again afterwards.
std::string askOrStopTheDaemon(std::uint32_t owner);

}  // namespace corvane
