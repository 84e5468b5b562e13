#include "status_table.h"

#include <algorithm>

#include "common/protocol.h"
#include "text/unicode.h"

namespace corvane::proxyctl {
namespace {

// A row's first line: the mark, then the name and the three proxy kinds,
// each in a column of its own; its other lines are indented by kDetail and
// wrapped. 2 + 22 + 3 x (2 + 23) = 99 columns.
constexpr std::size_t kMarkWidth = 2;
constexpr std::size_t kNameWidth = 22;
constexpr std::size_t kKindWidth = 23;
constexpr std::string_view kGap = "  ";
constexpr std::string_view kDetail = "    ";
constexpr std::string_view kDetailMore = "      ";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kUnswitchedMark = "!";

std::string shown(std::string_view tool) {
  return text::escapeForTerminal(tool);
}

// `text` (already escaped) as it is if it fits `width` columns, else cut
// to fit, with an ellipsis.
std::string cut(const std::string& text, std::size_t width) {
  if (text::columns(text) <= width) return text;
  return text.substr(0, text::prefixWithin(text, width - 1)) + std::string(kEllipsis);
}

// `cell` (already escaped) in exactly `width` columns: cut, then padded.
std::string fitted(const std::string& cell, std::size_t width) {
  std::string out = cut(cell, width);
  const std::size_t used = text::columns(out);
  out.append(width > used ? width - used : 0, ' ');
  return out;
}

std::string rightTrimmed(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Breaks `words` (already escaped) at blanks into lines of at most
// kTableWidth columns; a word wider than a line is broken where it must be.
void wrap(const std::string& words, std::string_view first, std::string_view more,
          std::vector<std::string>& lines) {
  std::string line(first);
  bool empty = true;  // nothing but the indentation yet
  std::size_t at = 0;
  while (at <= words.size()) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    std::string_view word = std::string_view(words).substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!empty && text::columns(line) + 1 + text::columns(word) > kTableWidth) {
      lines.push_back(line);
      line = more;
      empty = true;
    }
    if (!empty) line += ' ';
    for (;;) {
      const std::size_t fits = text::prefixWithin(word, kTableWidth - text::columns(line));
      // Only a character wider than a whole line (a long joined emoji
      // sequence, which a terminal shows far narrower) stays over-wide.
      if (fits == word.size() || fits == 0) break;
      line += word.substr(0, fits);
      word.remove_prefix(fits);
      lines.push_back(line);
      line = more;
    }
    line += word;
    empty = false;
  }
  if (!empty) lines.push_back(line);
}

bool pointsAtLocalProxy(const ProxyValues& kind, std::uint16_t port) {
  return kind.enabled() && kind.server() == protocol::kLocalHost && kind.port() == port;
}

// What a proxy kind's column shows; a server too long for it is cut, its
// port never.
std::string kindCell(const ProxyValues& kind) {
  if (!kind.enabled()) return "off";
  if (kind.server().empty()) return "on, no server";
  // An IPv6 address is bracketed, so that its port stands apart.
  const bool bracketed = kind.server().find(':') != std::string::npos;
  const std::string port = (bracketed ? "]:" : ":") + std::to_string(kind.port());
  const std::string server = (bracketed ? "[" : "") + shown(kind.server());
  const std::size_t room = kKindWidth - std::min(kKindWidth - 2, port.size());
  return cut(server, room) + port;
}

std::string row(std::string_view mark, const std::string& name, const std::string& web,
                const std::string& secure, const std::string& socks) {
  std::string line = fitted(std::string(mark), kMarkWidth) + fitted(name, kNameWidth);
  for (const std::string* cell : {&web, &secure, &socks}) {
    line += kGap;
    line += fitted(*cell, kKindWidth);
  }
  return rightTrimmed(std::move(line));
}

std::string details(const ServiceView& service) {
  std::string out = service.disabled ? "disabled; " : "";
  if (!service.unread.empty()) return out + "settings could not be read: " + shown(service.unread);
  out += std::string("automatic configuration ") + (service.autoProxy ? "on" : "off") +
         ", discovery " + (service.autoDiscovery ? "on" : "off") + "; bypass: ";
  if (service.bypass.empty()) return out + "none";
  for (std::size_t i = 0; i < service.bypass.size(); ++i) {
    if (i > 0) out += ", ";
    out += shown(service.bypass[i]);
  }
  return out;
}

std::string helperLine(const Answer& answer) {
  const std::string unknown = "ON or OFF unknown: ";
  if (!answer.reached) return unknown + shown(answer.why);
  if (answer.reply == protocol::kOn) {
    return "ON: the helper holds your own settings, to give them back at restore";
  }
  if (answer.reply == protocol::kOff) return "OFF: the helper holds no settings of yours";
  if (answer.reply.starts_with(protocol::kErrorPrefix))
    return unknown + "the helper replied " + shown(answer.reply);
  return unknown + "unexpected reply from the helper: '" + shown(answer.reply) + "'";
}

}  // namespace

bool switchedToLocalProxy(const ServiceView& service, std::uint16_t port) {
  return pointsAtLocalProxy(service.web, port) && pointsAtLocalProxy(service.secure, port) &&
         pointsAtLocalProxy(service.socks, port) && !service.autoProxy && !service.autoDiscovery;
}

bool tellsOfAFailedRestore(std::string_view why) {
  // A restore request's, or the watch's own give-back, which it tries again.
  for (const std::string_view lead :
       {protocol::kRestoreFailedLead, protocol::kGiveBackFailedLead}) {
    if (why.find("corvane-proxyhelper: " + std::string(lead)) != std::string_view::npos)
      return true;
  }
  return false;
}

std::vector<std::string> statusTable(const Answer& answer, const LiveSettings& live,
                                     const NextStep& next,
                                     const std::optional<protocol::Target>& target,
                                     std::uint16_t port) {
  std::vector<std::string> lines;
  wrap(helperLine(answer), "", kDetail, lines);
  if (target) {
    port = target->port;
    std::string list;
    for (const std::string& entry : target->bypass)
      list += (list.empty() ? "" : ", ") + shown(entry);
    wrap("enable switches to " + protocol::localEndpoint(target->port) +
             (target->port == target->defaultPort
                  ? ""
                  : " (default " + std::to_string(target->defaultPort) + ")") +
             ", bypass: " + list + (target->keepOwnBypass ? ", then each service's own" : ""),
         "", kDetail, lines);
  }
  if (!live.unread.empty()) {
    wrap("network services could not be listed: " + shown(live.unread), "", kDetail, lines);
    return lines;
  }
  if (live.services.empty()) {
    lines.emplace_back("no network services are listed");
    return lines;
  }
  const bool on = answer.reached && answer.reply == protocol::kOn;
  lines.push_back(row("", "SERVICE", "WEB", "SECURE WEB", "SOCKS"));
  std::size_t unswitched = 0;
  bool allRead = true;
  for (const ServiceView& service : live.services) {
    const bool read = service.unread.empty();
    allRead = allRead && read;
    const bool marked = on && !service.disabled && read && !switchedToLocalProxy(service, port);
    if (marked) ++unswitched;
    const std::string name = shown(service.name);
    if (read) {
      lines.push_back(row(marked ? kUnswitchedMark : "", name, kindCell(service.web),
                          kindCell(service.secure), kindCell(service.socks)));
    } else {
      lines.push_back(row("", name, "?", "?", "?"));
    }
    wrap(details(service), kDetail, kDetailMore, lines);
  }
  if (!on) return lines;
  const std::string endpoint = protocol::localEndpoint(port);
  // Begins with the mark, so that the count reads as the count of the marks.
  const std::string counted =
      unswitched == 1
          ? "! 1 enabled service is not switched to " + endpoint
          : "! " + std::to_string(unswitched) + " enabled services are not switched to " + endpoint;
  if (unswitched > 0 && next.afterFailedRestore) {
    wrap(counted + ": the last restore failed; '" + next.restore +
             "' tries it again, and the administrator's --check says why it failed",
         "", "  ", lines);
  } else if (unswitched > 0) {
    wrap(counted + "; '" + next.enable + "' switches " + (unswitched == 1 ? "it" : "them"), "",
         "  ", lines);
  } else if (allRead) {
    lines.push_back("every enabled service is switched to " + endpoint);
  }
  return lines;
}

int verboseExitStatus(const Answer& answer, const LiveSettings& live) {
  const int status = exitStatusFor(answer);
  if (status != 0) return status;
  const bool allRead =
      live.unread.empty() && std::all_of(live.services.begin(), live.services.end(),
                                         [](const ServiceView& s) { return s.unread.empty(); });
  return allRead ? 0 : kExitFailed;
}

}  // namespace corvane::proxyctl
