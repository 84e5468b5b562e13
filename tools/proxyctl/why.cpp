#include <cstdlib>
#include <fstream>

#include "admin_hint.h"
#include "common/owner.h"
#include "complain.h"
#include "request.h"
#include "shell_word.h"
#include "text/unicode.h"

namespace corvane::proxyctl {

Surroundings surroundings() {
  const char* sandbox = std::getenv(kSandboxVariable);
  return {sandbox == nullptr ? std::string() : std::string(sandbox)};
}

std::string askWhy(uid_t owner) {
  const Answer answer = ask(owner, protocol::kWhy);
  if (!answer.reached || answer.reply.empty() || answer.reply.starts_with(protocol::kErrorPrefix))
    return {};
  // The helper escapes it; escaped again, nothing it says can reach the
  // terminal as a control sequence.
  return text::escapeForTerminal(answer.reply);
}

namespace {

// The sandbox's directory as the shell reads it, escaped for a terminal:
// the environment is the caller's to set.
std::string sandboxWord(const Surroundings& where) {
  return text::escapeForTerminal(shellWord(where.sandbox));
}

}  // namespace

std::string adminHint(uid_t owner, const std::string& why, const Surroundings& where) {
  const std::string says = why.empty() ? std::string() : "; the helper says: " + why;
  const std::string user = std::to_string(owner);
  if (!where.sandbox.empty()) {
    return says +
           "\nmore on the helper's standard error, where the caller of scripts/sandbox-run "
           "put it; as root beside it, the administrator's check (HELPER and STANDIN: the "
           "programs the daemon's sandbox runs):" +
           commandOnItsLine("scripts/sandbox-run " + sandboxWord(where) +
                            " HELPER STANDIN --check --owner " + user);
  }
  return says + "\nmore in the helper's log, " + std::string(protocol::kLogFile) +
         ", and in the unified log, as an administrator:" + commandOnItsLine(kLogShow) +
         "\nthe administrator's check says what a restore would do:" +
         commandOnItsLine("sudo " + std::string(protocol::kInstalledHelper) + " --check --owner " +
                          user);
}

std::string adminHint(uid_t owner) {
  return adminHint(owner, askWhy(owner), surroundings());
}

std::string notRunningHint(const Surroundings& where) {
  if (!where.sandbox.empty()) {
    return "in this sandbox (" + sandboxWord(where) +
           ") scripts/sandbox-run starts the helper; why it stopped, or did not start, is on "
           "its standard error, where the caller of scripts/sandbox-run put it";
  }
  const std::string label(protocol::kDaemonLabel);
  return "why it stopped, or did not start, is at the end of its log, " +
         std::string(protocol::kLogFile) +
         "\nwhether launchd has it loaded, and its last exit, an administrator sees with:" +
         commandOnItsLine("sudo launchctl print system/" + label) +
         "\nonly if that finds no such service, an administrator loads it with:" +
         commandOnItsLine("sudo launchctl bootstrap system " +
                          std::string(protocol::kDaemonPlist)) +
         "\nif it is not installed for this user, the release archive's INSTALL says how";
}

std::optional<uid_t> ownerInPlist(std::string_view plist) {
  constexpr std::string_view kOwnerWord = "<string>--owner</string>";
  constexpr std::string_view kOpen = "<string>";
  constexpr std::string_view kClose = "</string>";
  const std::size_t option = plist.find(kOwnerWord);
  if (option == std::string_view::npos) return std::nullopt;
  plist.remove_prefix(option + kOwnerWord.size());
  const std::size_t open = plist.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  // Only white space between the two words: the next element is the value.
  if (plist.substr(0, open).find_first_not_of(" \t\r\n") != std::string_view::npos)
    return std::nullopt;
  plist.remove_prefix(open + kOpen.size());
  const std::size_t close = plist.find(kClose);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view value = plist.substr(0, close);
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const auto owner = parseOwner(value);
  if (!owner) return std::nullopt;
  return static_cast<uid_t>(*owner);
}

std::optional<uid_t> installedOwner() {
  std::ifstream file{std::string(protocol::kDaemonPlist)};
  if (!file) return std::nullopt;
  // The install's property list is about 2 KB; anything far larger is not it.
  std::string text;
  text.resize(64 * 1024);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return ownerInPlist(text);
}

}  // namespace corvane::proxyctl
