#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How the helper's sentences name what they speak of: a name quoted so that
// a terminal shows it as it is, and a noun counted.
namespace corvane::text {

// A name between double quotes, control characters written as \xNN, so that
// nothing from a file reaches a terminal as a control sequence.
std::string quotedName(std::string_view name);

// The most bytes of a name that a line of the daemon's carries: its reasons
// and what became of the settings always fit beside a few names.
inline constexpr std::size_t kMaxNameBytes = 48;

// quotedName, with a name longer than kMaxNameBytes (once escaped) cut at a
// character and ended with "..." inside the quotes: for sentences that must
// keep their reason whole within a line's limit.
std::string cutName(std::string_view name);

// Up to `shown` names (cutName), separated by ", ", then " and N more" for
// the rest: "\"Wi-Fi\", \"Ethernet\" and 2 more".
std::string namesList(const std::vector<std::string>& names, std::size_t shown = 3);

// `one` for a count of one, `many` for any other: plural(n, "it", "them").
std::string_view plural(std::size_t count, std::string_view one, std::string_view many);

// "1 service", "3 services", "0 services".
std::string countOf(std::size_t count, std::string_view noun);

}  // namespace corvane::text
