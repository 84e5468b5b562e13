#include "admin/speech.h"

#include <cstdio>

#include "common/error.h"
#include "common/protocol.h"
#include "text/unicode.h"

namespace corvane {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
}

void complain(const std::string& line) {
  std::fprintf(stderr, "corvane-proxyhelper: %s\n", line.c_str());
}

std::string describeCurrent() {
  // A reason may quote a service name, which is the user's own text, and a
  // failed call's text may quote the tool's output.
  return text::escapeForTerminal(describeCurrentException());
}

std::string stopDaemonCommand() {
  return "sudo launchctl bootout system/" + std::string(protocol::kDaemonLabel);
}

std::string startDaemonCommand() {
  return "sudo launchctl bootstrap system " + std::string(protocol::kDaemonPlist);
}

std::string askOrStopTheDaemon(std::uint32_t owner) {
  return "ask it with 'corvane-proxyctl restore' as user " + std::to_string(owner) +
         ", or stop it with '" + stopDaemonCommand() + "' and start it again afterwards with '" +
         startDaemonCommand() + "'";
}

std::string adminCommand(std::string_view program, std::string_view mode, std::uint32_t owner) {
  return std::string(program) + " " + std::string(mode) + " --owner " + std::to_string(owner);
}

}  // namespace corvane
