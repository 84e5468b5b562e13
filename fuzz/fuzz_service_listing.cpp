// The service listing decides which names the helper will ever touch: whatever
// the tool prints, the result is refused or is a list of clean names, each one
// of the output's lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "networksetup/lines.h"
#include "networksetup/listing.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  // The command runner hands over only valid UTF-8.
  if (!corvane::text::isValidUtf8(output)) return 0;
  std::vector<std::string> names;
  try {
    names = corvane::serviceNames(output);
  } catch (corvane::HelperFailure) {
    return 0;
  }
  if (names.empty() || names.size() > corvane::splitLines(output).size()) std::abort();
  for (const std::string& name : names) {
    if (name.empty() || name.front() == '*' || name.starts_with("An asterisk")) std::abort();
    if (corvane::trimBlanksAndBreaks(name) != name) std::abort();
    if (corvane::splitLines(name).size() != 1) std::abort();
    if (output.find(name) == std::string_view::npos) std::abort();
  }
  return 0;
}
