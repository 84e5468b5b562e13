#include "admin_hint.h"
#include "request.h"
#include "text/unicode.h"

namespace corvane::proxyctl {

std::string askWhy(uid_t owner) {
  const Answer answer = ask(owner, protocol::kWhy);
  if (!answer.reached || answer.reply.empty() || answer.reply.starts_with(protocol::kErrorPrefix))
    return {};
  // The helper escapes it; escaped again, nothing it says can reach the
  // terminal as a control sequence.
  return text::escapeForTerminal(answer.reply);
}

std::string adminHint(uid_t owner) {
  const std::string why = askWhy(owner);
  return (why.empty() ? std::string() : "; the helper says: " + why) +
         "\ncorvane-proxyctl: more in " + std::string(protocol::kLogFile) + ", in '" +
         std::string(kLogShow) + "', and from an administrator's check: sudo " +
         std::string(kInstalledHelper) + " --check --owner " + std::to_string(owner);
}

}  // namespace corvane::proxyctl
