#include "daemon/request_lines.h"

#include "common/protocol.h"
#include "text/words.h"

namespace corvane {
namespace {

std::vector<std::string> slice(const std::vector<std::string>& names, std::size_t from,
                               std::size_t to) {
  return {names.begin() + static_cast<std::ptrdiff_t>(from),
          names.begin() + static_cast<std::ptrdiff_t>(to)};
}

}  // namespace

std::string enableFailedLine(const EnableFailure& failure) {
  std::string line = "enable failed: " + failure.why;
  switch (failure.end) {
    case EnableEnd::nothingSwitched:
      return line + "; nothing was switched";
    case EnableEnd::putBack:
      if (failure.removalWhy)
        return line + "; the settings were put back, but the snapshot could not be removed (" +
               *failure.removalWhy + "): status answers ON until a restore";
      return line + (failure.earlier ? "; the settings were put back, and the snapshot is kept"
                                     : "; the settings were put back");
    case EnableEnd::rollBackFailed:
      // The roll-back's own reason last: it is what the limit may cut.
      return line +
             "; the roll-back failed too: your own settings are kept in the snapshot; "
             "`corvane-proxyctl restore` gives them back once the tool works (the roll-back: " +
             failure.rollBackWhy + ")";
  }
  return line;
}

std::string restoreFailedLine(const RestoreFailure& failure) {
  std::string line = std::string(protocol::kRestoreFailedLead) + failure.why;
  const std::size_t count = failure.names.size();
  if (count > 0 && failure.written >= count) {
    return line + "; every held service was written back (" + text::countOf(count, "service") +
           "), but the snapshot could not be removed: status answers ON until a restore";
  }
  if (failure.written == 0 && !failure.touched)
    return line + "; nothing was written back, and the snapshot is kept";
  line += "; the snapshot is kept, and a restore tries again";
  if (failure.written > 0)
    line += "; written back: " + text::namesList(slice(failure.names, 0, failure.written));
  return line + "; not written back, or only in part: " +
         text::namesList(slice(failure.names, failure.written, count));
}

std::string leftOutLine(std::string_view request, const LeftOut& left) {
  return std::string(request) + " left a new network service as it is (" + left.why +
         "): " + text::cutName(left.name);
}

}  // namespace corvane
