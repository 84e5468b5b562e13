#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol.h"

namespace corvane {

using protocol::kMaxRequestBytes;

// The request text of what one read returned: strict UTF-8, trimmed of
// separators, U+0009..U+000D and U+0085. Nothing for invalid UTF-8.
std::optional<std::string> decodeRequest(std::string_view bytes);

}  // namespace corvane
