#include "common/protocol.h"

#include "common/decimal.h"

namespace corvane::protocol {

std::string localEndpoint(std::uint16_t port) {
  return std::string(kLocalHost) + ":" + std::to_string(port);
}

std::string socketPath(std::string_view dir, std::uint32_t owner) {
  return std::string(dir) + "/corvane-proxy-" + std::to_string(owner) + ".sock";
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
  // parseDecimal takes a sign and leading zeros: neither is a port's spelling.
  if (text.empty() || text.size() > 5 || text.front() < '1' || text.front() > '9')
    return std::nullopt;
  const auto value = parseDecimal(text);
  if (!value || *value < 1 || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<EnableRequest> parseEnable(std::string_view request) {
  if (request.size() > kMaxRequestBytes || !request.starts_with(kEnable)) return std::nullopt;
  const std::string_view rest = request.substr(kEnable.size());
  if (rest.empty()) return EnableRequest{};
  if (rest.front() != ' ') return std::nullopt;
  const auto port = parsePort(rest.substr(1));
  if (!port) return std::nullopt;
  return EnableRequest{*port};
}

std::string enableWord(std::optional<std::uint16_t> port) {
  std::string word(kEnable);
  if (port) word += " " + std::to_string(*port);
  return word;
}

namespace {

constexpr std::string_view kPortKey = "port=";
constexpr std::string_view kDefaultKey = " default=";
constexpr std::string_view kKeepKey = " keep-own-bypass=";
constexpr std::string_view kBypassKey = " bypass=";

// Takes `key` and the text up to the next blank (or the end) off `line`.
std::optional<std::string_view> take(std::string_view& line, std::string_view key, bool last) {
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  const std::size_t end = last ? line.size() : line.find(' ');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = line.substr(0, end);
  line.remove_prefix(end);
  return value;
}

}  // namespace

std::string targetLine(const Target& target) {
  std::string line = std::string(kPortKey) + std::to_string(target.port) +
                     std::string(kDefaultKey) + std::to_string(target.defaultPort) +
                     std::string(kKeepKey) + (target.keepOwnBypass ? "yes" : "no") +
                     std::string(kBypassKey);
  for (std::size_t i = 0; i < target.bypass.size(); ++i)
    line += (i == 0 ? "" : ",") + target.bypass[i];
  return line;
}

std::optional<Target> parseTargetLine(std::string_view line) {
  Target target;
  const auto port = take(line, kPortKey, false);
  const auto defaultPort = take(line, kDefaultKey, false);
  const auto keep = take(line, kKeepKey, false);
  const auto bypass = take(line, kBypassKey, true);
  if (!port || !defaultPort || !keep || !bypass) return std::nullopt;
  const auto inEffect = parsePort(*port);
  const auto fallback = parsePort(*defaultPort);
  if (!inEffect || !fallback || (*keep != "yes" && *keep != "no")) return std::nullopt;
  target.port = *inEffect;
  target.defaultPort = *fallback;
  target.keepOwnBypass = *keep == "yes";
  std::string_view list = *bypass;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view entry = list.substr(0, comma);
    if (entry.empty()) return std::nullopt;
    target.bypass.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    if (list.empty()) return std::nullopt;
  }
  return target;
}

}  // namespace corvane::protocol
