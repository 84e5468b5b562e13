#pragma once

namespace corvane {

// The helper's own refusal: a condition it tested and found wrong. It carries
// no data and no text on purpose: callers only ever learn that something was
// refused, never why.
enum class HelperFailure { invalid };

}  // namespace corvane
