#pragma once

#include <string_view>
#include <system_error>

namespace corvane {

// A failed system call as an exception that says what was done to what:
// "chmod /some/path: Permission denied". `path` may be empty.
std::system_error posixError(std::string_view operation, std::string_view path, int error);

}  // namespace corvane
