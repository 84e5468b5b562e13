#pragma once

#include <string>
#include <utility>

namespace corvane {

// The helper's own refusal: a condition it tested and found wrong. It says
// why, in words for an administrator, where the refusal is decided. A reply
// word never carries it (the dispatcher turns every failure into the one
// reply); the daemon records it, for its log, the system log, `--check` and
// the owner's `why`.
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
