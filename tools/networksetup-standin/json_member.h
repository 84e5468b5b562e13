#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "io.h"

namespace corvane::standin {

// One member of an object in the stand-in's own files (state, faults): the
// fallback when it is missing, else a value of exactly the wanted type.
template <typename T>
T member(const nlohmann::json& object, const char* key, const std::string& where, T fallback) {
  const auto found = object.find(key);
  if (found == object.end()) return fallback;
  // nlohmann would turn 80.5 or true into a number; a fixture meaning a port
  // must write an integer.
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (!found->is_number_integer()) throw SetupError(where + "." + key + " must be an integer");
  }
  try {
    return found->get<T>();
  } catch (const nlohmann::json::exception&) {
    throw SetupError(where + "." + key + " has the wrong type");
  }
}

}  // namespace corvane::standin
