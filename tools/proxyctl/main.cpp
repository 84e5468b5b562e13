// corvane-proxyctl: asks the proxy helper one question and prints its answer
// (with every network service's live settings, for status --verbose), or
// ties the local proxy to a command's life (run), or gives the user's own
// settings back when nothing serves the local proxy any more (heal).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "admin_hint.h"
#include "args.h"
#include "common/protocol.h"
#include "common/version.h"
#include "complain.h"
#include "heal.h"
#include "request.h"
#include "run.h"
#include "text/unicode.h"
#include "verbose.h"

namespace {

using namespace corvane::proxyctl;

int plainRequest(uid_t owner, std::string_view word) {
  const bool enabling = corvane::protocol::parseEnable(word).has_value();
  const Answer answer = ask(owner, word, {.showProgress = true});
  if (!answer.reached) {
    complain(unreachedMessage(answer));
    return kExitUnreachable;
  }
  std::printf("%s\n", answer.reply.c_str());
  std::fflush(stdout);  // the reply first, then what is said about it
  const int status = exitStatusFor(answer);
  if (word == corvane::protocol::kRestore && answer.reply == corvane::protocol::kFailed) {
    complain("your own proxy settings could not be given back" + adminHint(owner));
  }
  if (enabling && answer.reply == corvane::protocol::kFailed) {
    complain("the local proxy could not be switched on" + adminHint(owner));
  }
  if (word == corvane::protocol::kStatus && answer.reply == corvane::protocol::kOff) {
    // Off by the helper's own doing since the user last asked for a change:
    // say so, or the user wonders where the proxy went.
    const std::string why = askWhy(owner);
    if (why.starts_with(corvane::protocol::kWhyNews)) complain(why);
  }
  if (status == kExitUnreachable) complain("unexpected reply from the helper");
  return status;
}

// The helper's one line, as it is: any reply is an answer here.
int whyRequest(uid_t owner) {
  const Answer answer = ask(owner, corvane::protocol::kWhy, {.showProgress = true});
  if (!answer.reached) {
    complain(unreachedMessage(answer));
    return kExitUnreachable;
  }
  std::printf("%s\n", corvane::text::escapeForTerminal(answer.reply).c_str());
  return answer.reply.starts_with(corvane::protocol::kErrorPrefix) ? kExitFailed : 0;
}

// "corvane-proxyctl VERSION", as --version prints it.
void printClientVersion() {
  std::printf("corvane-proxyctl %s\n", std::string(corvane::programVersion()).c_str());
  std::fflush(stdout);
}

// This client's version, then the helper's, one line each; a helper from
// before the version word refuses it.
int versionRequest(uid_t owner) {
  printClientVersion();
  const Answer answer = ask(owner, corvane::protocol::kVersion, {.showProgress = true});
  if (!answer.reached) {
    complain(unreachedMessage(answer));
    return kExitUnreachable;
  }
  if (answer.reply.starts_with(corvane::protocol::kErrorPrefix)) {
    complain("the helper does not tell its version (it answered " +
             corvane::text::escapeForTerminal(answer.reply) +
             "): it is older than this client's version word");
    return kExitFailed;
  }
  std::printf("corvane-proxyhelper %s\n", corvane::text::escapeForTerminal(answer.reply).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Root is refused with the command that asks as the served user.
  const bool root = ::getuid() == 0;
  const ParseResult parsed = parseArgs(args, ::getuid(), root ? installedOwner() : std::nullopt);
  const auto& invocation = parsed.invocation;
  if (!invocation) {
    complain(parsed.problem);
    std::fputs(kSeeHelp.data(), stderr);
    return kExitUsage;
  }
  switch (invocation->verb) {
    case Verb::help:
      std::fputs(kUsage.data(), stdout);
      return 0;
    case Verb::version:
      printClientVersion();
      return 0;
    case Verb::helperVersion:
      return versionRequest(invocation->owner);
    case Verb::run:
      return runCommand(invocation->owner, invocation->command, invocation->port);
    case Verb::heal:
      return heal(invocation->owner, std::chrono::seconds(invocation->graceSeconds));
    case Verb::why:
      return whyRequest(invocation->owner);
    case Verb::enable:
      return plainRequest(invocation->owner, corvane::protocol::enableWord(invocation->port));
    case Verb::status:
      if (invocation->verbose) return verboseStatus(invocation->owner);
      return plainRequest(invocation->owner, requestWord(invocation->verb));
    default:
      return plainRequest(invocation->owner, requestWord(invocation->verb));
  }
}
