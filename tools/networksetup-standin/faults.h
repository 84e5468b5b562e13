#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::standin {

// Misbehaviour on demand, from the state's "faults" array. Each entry names
// when it applies and what happens instead of (or besides) the command:
//
//   {"call": 3, "action": "exit", "output": "...", "status": 14}
//   {"match": ["-setwebproxystate", "Wi-Fi"], "action": "signal", "signal": 9}
//
// "call" is the 1-based number of this call in the call log; "match" is a
// prefix of the argument list. An entry with both needs both; one with
// neither applies to every call. The first entry that applies wins.
enum class FaultAction {
  exit,         // print `text`, end with `status`; nothing is changed
  signal,       // die by `signal`
  invalidUtf8,  // the command's own output with a 0xFF byte in it
  flood,        // print `bytes` bytes of filler lines, end with 0; nothing is changed
  stderrFirst,  // write `text` to standard error, then run the command
  sleep,        // wait `seconds`, then run the command
  hang,         // print `text`, then never end (until killed); nothing is changed
  raw,          // print exactly `text`, end with `status`; nothing is changed
};

struct Fault {
  std::optional<std::int64_t> call;
  std::optional<std::vector<std::string>> match;
  FaultAction action = FaultAction::exit;
  std::string text;
  int status = 0;
  int signal = 0;
  std::size_t bytes = 0;
  double seconds = 0;
};

// Throws SetupError for an entry it cannot read, naming the entry.
std::vector<Fault> faultsFromJson(const nlohmann::json& faults);

// The first fault that applies to call number `call` with `args`, or null.
const Fault* selectFault(const std::vector<Fault>& faults, std::int64_t call,
                         const std::vector<std::string>& args);

// Decodes pairs of hexadecimal digits; nullopt for anything else.
std::optional<std::string> decodeHex(const std::string& hex);

}  // namespace corvane::standin
