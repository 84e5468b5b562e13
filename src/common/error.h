#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace corvane {

// A failed system call as an exception that says what was done to what:
// "chmod /some/path: Permission denied". `path` may be empty.
std::system_error posixError(std::string_view operation, std::string_view path, int error);

}  // namespace corvane

namespace corvane {

// The exception being handled, in words: a refusal's reason, a failed
// call's context and error, or "an exception of an unknown type". Not
// escaped. Only valid inside a catch block.
std::string describeCurrentException();

}  // namespace corvane
