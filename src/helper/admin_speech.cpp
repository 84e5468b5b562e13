#include "helper/admin_speech.h"

#include <cstdio>
#include <exception>

#include "common/failure.h"
#include "text/unicode.h"

namespace corvane {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
}

void complain(const std::string& line) {
  std::fprintf(stderr, "corvane-proxyhelper: %s\n", line.c_str());
}

std::string describeCurrent() {
  try {
    throw;
  } catch (const HelperFailure& refusal) {
    // A reason may quote a service name, which is the user's own text.
    return text::escapeForTerminal(refusal.reason());
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string askOrStopTheDaemon(std::uint32_t owner) {
  return "ask it with 'corvane-proxyctl restore' as user " + std::to_string(owner) +
         ", or stop it with '" + std::string(kStopDaemon) +
         "' and start it again afterwards with '" + std::string(kStartDaemon) + "'";
}

std::string adminCommand(std::string_view program, std::string_view mode, std::uint32_t owner) {
  return std::string(program) + " " + std::string(mode) + " --owner " + std::to_string(owner);
}

}  // namespace corvane
