#pragma once

#include <string>
#include <string_view>

namespace corvane::proxyctl {

// A command to copy stands on a line of its own, indented by this and
// nothing else, so that a copy of the line is the command alone: no quotes
// around it, no name in front of it.
inline constexpr std::string_view kCommandIndent = "    ";

// "\n" and the command on its line, to end a message's line that leads to it.
inline std::string commandOnItsLine(std::string_view command) {
  return "\n" + std::string(kCommandIndent) + std::string(command);
}

// A message of the client's own, on standard error: every line named as the
// client but a command's (commandOnItsLine).
std::string complaint(std::string_view text);
void complain(std::string_view text);

}  // namespace corvane::proxyctl
