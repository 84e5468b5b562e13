#include "complain.h"

#include <cstdio>

namespace corvane::proxyctl {

std::string complaint(std::string_view text) {
  std::string out;
  for (;;) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.starts_with(kCommandIndent)) out += "corvane-proxyctl: ";
    out += line;
    out += '\n';
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

void complain(std::string_view text) {
  std::fputs(complaint(text).c_str(), stderr);
}

}  // namespace corvane::proxyctl
