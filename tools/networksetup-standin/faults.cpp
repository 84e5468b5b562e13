#include "faults.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <type_traits>

#include "io.h"
#include "json_member.h"

namespace corvane::standin {

namespace {

using nlohmann::json;

struct ActionInfo {
  FaultAction action;
  std::set<std::string> members;  // besides "call", "match" and "action"
};

const std::map<std::string, ActionInfo>& actions() {
  static const std::map<std::string, ActionInfo> table = {
      {"exit", {FaultAction::exit, {"output", "status"}}},
      {"signal", {FaultAction::signal, {"signal"}}},
      {"invalid-utf8", {FaultAction::invalidUtf8, {}}},
      {"flood", {FaultAction::flood, {"bytes"}}},
      {"stderr", {FaultAction::stderrFirst, {"message"}}},
      {"sleep", {FaultAction::sleep, {"seconds"}}},
      {"hang", {FaultAction::hang, {"output"}}},
      {"raw", {FaultAction::raw, {"hex", "text", "status"}}},
  };
  return table;
}

constexpr std::size_t kDefaultFloodBytes = 3 * 512 * 1024;  // 1.5 MiB, past any 1 MiB cap

int exitStatus(const json& entry, const std::string& where, int fallback) {
  const auto status = member<std::int64_t>(entry, "status", where, fallback);
  if (status < 0 || status > 255) throw SetupError(where + ".status must be 0 to 255");
  return static_cast<int>(status);
}

Fault faultFromJson(const json& entry, const std::string& where) {
  if (!entry.is_object()) throw SetupError(where + " must be an object");
  const auto named = actions().find(member<std::string>(entry, "action", where, ""));
  if (named == actions().end()) throw SetupError(where + " has no known \"action\"");
  for (const auto& [key, unused] : entry.items()) {
    if (key != "call" && key != "match" && key != "action" && !named->second.members.count(key)) {
      throw SetupError(where + " has an unknown member \"" + key + "\"");
    }
  }
  Fault fault;
  fault.action = named->second.action;
  if (entry.contains("call")) {
    fault.call = member<std::int64_t>(entry, "call", where, 0);
    if (*fault.call < 1) throw SetupError(where + ".call counts from 1");
  }
  if (entry.contains("match")) {
    fault.match = member<std::vector<std::string>>(entry, "match", where, {});
  }
  switch (fault.action) {
    case FaultAction::exit:
      fault.text = member<std::string>(entry, "output", where,
                                       "** Error: Command requires admin privileges.\n");
      fault.status = exitStatus(entry, where, 14);
      break;
    case FaultAction::signal:
      fault.signal = static_cast<int>(member<std::int64_t>(entry, "signal", where, SIGKILL));
      if (fault.signal < 1 || fault.signal >= NSIG)
        throw SetupError(where + ".signal is no signal");
      break;
    case FaultAction::invalidUtf8:
      break;
    case FaultAction::flood: {
      const auto bytes = member<std::int64_t>(entry, "bytes", where, kDefaultFloodBytes);
      if (bytes < 0) throw SetupError(where + ".bytes must not be negative");
      fault.bytes = static_cast<std::size_t>(bytes);
      break;
    }
    case FaultAction::stderrFirst:
      fault.text = member<std::string>(entry, "message", where, "networksetup: warning\n");
      break;
    case FaultAction::sleep:
      fault.seconds = member<double>(entry, "seconds", where, 0);
      if (!std::isfinite(fault.seconds) || fault.seconds < 0) {
        throw SetupError(where + ".seconds must be a number not below 0");
      }
      break;
    case FaultAction::hang:
      fault.text = member<std::string>(entry, "output", where, "");
      break;
    case FaultAction::raw:
      if (entry.contains("hex") && entry.contains("text")) {
        throw SetupError(where + " has both \"hex\" and \"text\"");
      }
      if (entry.contains("hex")) {
        const auto bytes = decodeHex(member<std::string>(entry, "hex", where, ""));
        if (!bytes) throw SetupError(where + ".hex is not pairs of hexadecimal digits");
        fault.text = *bytes;
      } else {
        fault.text = member<std::string>(entry, "text", where, "");
      }
      fault.status = exitStatus(entry, where, 0);
      break;
  }
  return fault;
}

bool applies(const Fault& fault, std::int64_t call, const std::vector<std::string>& args) {
  if (fault.call && *fault.call != call) return false;
  // A prefix longer than the argument list runs out of arguments first.
  return !fault.match || std::ranges::mismatch(*fault.match, args).in1 == fault.match->end();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<Fault> faultsFromJson(const json& faults) {
  if (faults.is_null()) return {};
  if (!faults.is_array()) throw SetupError("\"faults\" must be an array");
  std::vector<Fault> out;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    out.push_back(faultFromJson(faults[i], "faults[" + std::to_string(i) + "]"));
  }
  return out;
}

const Fault* selectFault(const std::vector<Fault>& faults, std::int64_t call,
                         const std::vector<std::string>& args) {
  for (const Fault& fault : faults) {
    if (applies(fault, call, args)) return &fault;
  }
  return nullptr;
}

std::optional<std::string> decodeHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

}  // namespace corvane::standin
