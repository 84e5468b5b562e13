#pragma once

#include <string>

namespace corvane {

class CorvaneProxyService;

// The daemon's answer to one request word: one reply word out, never an
// exception. Every failure becomes the one failure reply, and its reason is
// recorded (service/record.h).
std::string answer(CorvaneProxyService& service, const std::string& request) noexcept;

}  // namespace corvane
