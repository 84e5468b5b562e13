// Request bytes come straight from a socket. Decoding takes any bytes; what it
// gives is valid UTF-8, a piece of the input, and already fully trimmed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/request.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> request = corvane::decodeRequest(bytes);
  if (request.has_value() != corvane::text::isValidUtf8(bytes)) std::abort();
  if (!request) return 0;
  if (request->size() > bytes.size()) std::abort();
  if (!corvane::text::isValidUtf8(*request)) std::abort();
  if (bytes.find(*request) == std::string_view::npos) std::abort();
  if (corvane::decodeRequest(*request) != request) std::abort();
  return 0;
}
