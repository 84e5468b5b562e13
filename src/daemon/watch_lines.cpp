#include "daemon/watch_lines.h"

#include <algorithm>

#include "common/protocol.h"
#include "text/words.h"

namespace corvane {
namespace {

// Names are cut (text::cutName), so that a long one never pushes the reasons
// out of the line's limit.
std::string quotedList(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ", ") + text::cutName(name);
  return list;
}

std::string leftOutList(const std::vector<LeftOut>& leftOut) {
  std::string list;
  for (const auto& left : leftOut)
    list += (list.empty() ? "" : ", ") + text::cutName(left.name) + " (" + left.why + ")";
  return list;
}

// "the new network service \"A\"", or "services" for several.
std::string newServices(const TakenIn& taken) {
  return "the new network " +
         std::string(text::plural(taken.added.size(), "service ", "services ")) +
         quotedList(namesOf(taken.added));
}

// What is said of the ones left out beside those taken in.
std::string besides(const TakenIn& taken) {
  if (taken.leftOut.empty()) return "";
  return "; could not take in " + leftOutList(taken.leftOut) + ", left as they are";
}

}  // namespace

std::string heldUnknownLine(const std::string& why) {
  return "cannot tell whether a snapshot is held (" + why + "); the watch keeps looking";
}

std::string lookFailedLine(const std::string& why) {
  return "could not look for new network services: " + why;
}

std::string takeInFailedLine(const std::vector<std::string>& names, const std::string& why) {
  return "could not take in " + quotedList(names) + " (" + why + "); nothing was saved or switched";
}

std::string noneTakenInLine(const std::vector<LeftOut>& leftOut) {
  if (leftOut.empty()) return "";
  return "could not take in " + leftOutList(leftOut) + "; nothing was saved or switched";
}

std::string switchedLine(const TakenIn& taken, std::uint16_t port) {
  return "switched " + newServices(taken) + " to the local proxy at " +
         protocol::localEndpoint(port) + besides(taken);
}

std::string switchFailedLine(const TakenIn& taken, const std::string& why) {
  const std::size_t count = taken.added.size();
  return "could not switch " + newServices(taken) + " (" + why + "); " +
         std::string(text::plural(count, "its", "their")) +
         " own settings were written back, and a repeat enable switches " +
         std::string(text::plural(count, "it", "them")) + besides(taken);
}

std::string rollBackFailedLine(const TakenIn& taken, const std::string& why,
                               const std::string& rollBackWhy) {
  const std::size_t count = taken.added.size();
  return "could not switch " + newServices(taken) + " (" + why + "), nor write " +
         std::string(text::plural(count, "its", "their")) + " own settings back (" + rollBackWhy +
         "); the snapshot keeps " + std::string(text::plural(count, "it", "them")) +
         " for a restore";
}

std::string gaveBackLine(const std::string& reason, const std::vector<GiveBackNote>& notes) {
  std::string line = "gave the user's own proxy settings back: " + reason;
  for (const GiveBackNote& note : notes) {
    line += "; " + text::cutName(note.name);
    if (note.standing == Standing::gone) {
      line += " no longer exists; its record was dropped";
    } else if (note.failure) {
      line += " is disabled, and its own settings could not be written back (" + *note.failure +
              "); its record was dropped";
    } else {
      line += " is disabled; its own settings were written back all the same";
    }
  }
  return line;
}

std::string giveBackFailedLine(const std::string& reason, const std::string& why,
                               const GiveBackProgress& progress) {
  std::string line = "could not give the user's own proxy settings back (" + reason + "): " + why +
                     "; the snapshot is kept, and the watch tries again; see --check";
  // Names last: the line's limit may cut them, never what became of the settings.
  if (!progress.switched.touched) return line;
  const auto& names = progress.names;
  const std::size_t written = std::min(progress.switched.records, names.size());
  if (written > 0)
    line += "; written back: " + text::namesList({names.begin(), names.begin() + written});
  if (written < names.size())
    line += "; not written back, or only in part: " +
            text::namesList({names.begin() + written, names.end()});
  return line;
}

}  // namespace corvane
