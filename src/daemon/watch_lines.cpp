#include "daemon/watch_lines.h"

#include <algorithm>
#include <utility>

#include "common/protocol.h"
#include "text/words.h"

namespace corvane {
namespace {

// The reason comes before the names, and every name is cut (text::cutName)
// and at most a few are shown (text::namesList), so that a long name never
// pushes a reason, or what became of the settings, out of the line's limit.

// "full: \"A\", \"B\"; unreadable: \"C\"": the ones left out, those with the
// same reason together, in the order their reasons first came.
std::string leftOutList(const std::vector<LeftOut>& leftOut) {
  std::vector<std::pair<std::string, std::vector<std::string>>> byReason;
  for (const auto& left : leftOut) {
    auto same =
        std::ranges::find_if(byReason, [&left](const auto& r) { return r.first == left.why; });
    if (same == byReason.end()) same = byReason.insert(byReason.end(), {left.why, {}});
    same->second.push_back(left.name);
  }
  std::string list;
  for (const auto& [why, names] : byReason)
    list += (list.empty() ? "" : "; ") + why + ": " + text::namesList(names);
  return list;
}

// "the new network service", or "services" for several.
std::string newServices(std::size_t count) {
  return "the new network " + std::string(text::plural(count, "service", "services"));
}

std::string names(const TakenIn& taken) {
  return text::namesList(namesOf(taken.added));
}

// What is said of the ones left out beside those taken in.
std::string besides(const TakenIn& taken) {
  if (taken.leftOut.empty()) return "";
  const std::size_t count = taken.leftOut.size();
  return "; could not take in " + std::string(text::plural(count, "another", "others")) +
         ", left as " + std::string(text::plural(count, "it is", "they are")) + "; " +
         leftOutList(taken.leftOut);
}

}  // namespace

std::string heldUnknownLine(const std::string& why) {
  return "cannot tell whether a snapshot is held (" + why + "); the watch keeps looking";
}

std::string lookFailedLine(const std::string& why) {
  return "could not look for new network services: " + why;
}

std::string takeInFailedLine(const std::vector<std::string>& names, const std::string& why) {
  return "could not take in " + newServices(names.size()) + " (" + why +
         "); nothing was saved or switched; left as " +
         std::string(text::plural(names.size(), "it is", "they are")) + ": " +
         text::namesList(names);
}

std::string noneTakenInLine(const std::vector<LeftOut>& leftOut) {
  if (leftOut.empty()) return "";
  return "could not take in " + newServices(leftOut.size()) + "; nothing was saved or switched; " +
         leftOutList(leftOut);
}

std::string switchedLine(const TakenIn& taken, std::uint16_t port) {
  const std::string line = "switched " + newServices(taken.added.size()) +
                           " to the local proxy at " + protocol::localEndpoint(port);
  if (taken.leftOut.empty()) return line + ": " + names(taken);
  return line + besides(taken) + "; switched: " + names(taken);
}

std::string switchFailedLine(const TakenIn& taken, const std::string& why) {
  const std::size_t count = taken.added.size();
  const std::string line = "could not switch " + newServices(count) + " (" + why + "); " +
                           std::string(text::plural(count, "its", "their")) +
                           " own settings were written back, and a repeat enable switches " +
                           std::string(text::plural(count, "it", "them"));
  if (taken.leftOut.empty()) return line + ": " + names(taken);
  return line + besides(taken) + "; not switched: " + names(taken);
}

std::string rollBackFailedLine(const TakenIn& taken, const std::string& why,
                               const std::string& rollBackWhy) {
  const std::size_t count = taken.added.size();
  return "could not switch " + newServices(count) + " (" + why + "), nor write " +
         std::string(text::plural(count, "its", "their")) + " own settings back (" + rollBackWhy +
         "); the snapshot keeps " + std::string(text::plural(count, "it", "them")) +
         " for a restore: " + names(taken);
}

std::string gaveBackLine(const std::string& reason, const std::vector<GiveBackNote>& notes) {
  std::string line = "gave the user's own proxy settings back: " + reason;
  for (const GiveBackNote& note : notes) {
    if (note.standing == Standing::gone) {
      line += "; no longer exists; its record was dropped";
    } else if (note.failure) {
      line += "; is disabled, and its own settings could not be written back (" + *note.failure +
              "); its record was dropped";
    } else {
      line += "; is disabled; its own settings were written back all the same";
    }
    line += ": " + text::cutName(note.name);
  }
  return line;
}

std::string giveBackFailedLine(const std::string& reason, const std::string& why,
                               const GiveBackProgress& progress) {
  std::string line = std::string(protocol::kGiveBackFailedLead) + " (" + reason + "): " + why +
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
