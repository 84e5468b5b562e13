#include "helper/command_line.h"

#include "common/owner.h"

namespace corvane {

std::optional<HelperCommand> parseCommandLine(std::span<const std::string_view> args) {
  HelperCommand command;
  bool ownerSeen = false;
  bool modeSeen = false;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string_view word = args[at];
    if (word == "--owner" && !ownerSeen && at + 1 < args.size()) {
      const auto owner = parseOwner(args[++at]);
      if (!owner) return std::nullopt;
      command.owner = *owner;
      ownerSeen = true;
    } else if ((word == "--check" || word == "--restore") && !modeSeen) {
      command.mode = word == "--check" ? HelperCommand::Mode::check : HelperCommand::Mode::restore;
      modeSeen = true;
    } else if (word == "--drop-gone" && !command.dropGone) {
      command.dropGone = true;
    } else {
      return std::nullopt;
    }
  }
  if (!ownerSeen) return std::nullopt;
  if (command.dropGone && command.mode != HelperCommand::Mode::restore) return std::nullopt;
  return command;
}

}  // namespace corvane
