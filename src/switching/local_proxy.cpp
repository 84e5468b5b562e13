#include "switching/local_proxy.h"

#include <algorithm>
#include <set>

#include "text/unicode.h"

namespace corvane {
namespace {

// A blank (category Z, tab) or a control character (C0, DEL, C1): the tool
// takes each entry as one argument, and a list shows with blanks between.
bool refusedInEntry(char32_t c) {
  return text::isControl(c) || text::isSeparator(c);
}

std::string entryProblem(std::string_view entry) {
  if (entry.empty()) return "is empty";
  if (entry.size() > kMaxListEntryBytes)
    return "is longer than " + std::to_string(kMaxListEntryBytes) + " bytes";
  if (!text::isValidUtf8(entry)) return "is not valid UTF-8";
  for (std::size_t i = 0; i < entry.size();) {
    char32_t c = 0;
    const std::ptrdiff_t length = text::codePointAt(entry, i, c);
    if (refusedInEntry(c)) return "holds a blank or a control character";
    i += static_cast<std::size_t>(length);
  }
  return {};
}

}  // namespace

std::vector<std::string> fixedBypass() {
  return {"localhost", std::string(protocol::kLocalHost), "*.local"};
}

BypassList parseBypassList(std::string_view list) {
  BypassList parsed;
  std::set<std::string_view> seen;
  for (std::size_t start = 0, number = 1;; ++number) {
    const std::size_t comma = list.find(',', start);
    const std::string_view entry =
        list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
    if (number > kMaxListEntries) {
      parsed.problem =
          "the bypass list has more than " + std::to_string(kMaxListEntries) + " entries";
      break;
    }
    if (const std::string problem = entryProblem(entry); !problem.empty()) {
      parsed.problem = "entry " + std::to_string(number) + " of the bypass list " + problem;
      break;
    }
    if (!seen.insert(entry).second) {
      parsed.problem = "entry " + std::to_string(number) + " of the bypass list, " +
                       text::escapeForTerminal(entry) + ", is there twice";
      break;
    }
    parsed.entries.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!parsed.problem.empty()) parsed.entries.clear();
  return parsed;
}

std::string optionsLine(const LocalProxy& local) {
  std::string line = "--port " + std::to_string(local.port) + " --bypass ";
  for (std::size_t i = 0; i < local.bypass.size(); ++i)
    line += (i == 0 ? "" : ",") + local.bypass[i];
  if (local.keepOwnBypass) line += " --keep-own-bypass";
  return line;
}

std::vector<std::string> bypassWhileOn(const LocalProxy& local,
                                       const std::vector<std::string>& own) {
  std::vector<std::string> domains = local.bypass;
  if (!local.keepOwnBypass) return domains;
  for (const std::string& entry : own) {
    if (std::find(local.bypass.begin(), local.bypass.end(), entry) == local.bypass.end())
      domains.push_back(entry);
  }
  return domains;
}

}  // namespace corvane
