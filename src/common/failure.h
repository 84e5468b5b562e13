#pragma once

#include <string>
#include <utility>

namespace corvane {

// The helper's own refusal: a condition it tested and found wrong. It says
// why, in words for an administrator, where the refusal is decided. The
// reason stays inside the process: a client only ever learns that something
// was refused (the dispatcher turns every failure into the one reply), while
// `--check` and the daemon's own log line can say what happened.
class HelperFailure {
  // What `invalid` is: called with the reason, it makes the failure. It can
  // be neither copied nor thrown, so a bare `throw HelperFailure::invalid;`
  // without a reason does not compile.
  struct Refusal {
    constexpr Refusal() = default;
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;
    HelperFailure operator()(std::string reason) const { return HelperFailure(std::move(reason)); }
  };

 public:
  // Thrown as `throw HelperFailure::invalid("why")`.
  static constexpr Refusal invalid{};

  const std::string& reason() const { return reason_; }

 private:
  explicit HelperFailure(std::string reason) : reason_(std::move(reason)) {}

  std::string reason_;
};

}  // namespace corvane
