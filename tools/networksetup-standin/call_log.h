#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::standin {

// One line of the call log: the compact JSON object
//   {"args":[...],"fds":[...],"std":[...]}
// with the argument list (program name left out), the descriptors above 2
// that the call found open, so tests can see leaked descriptors, and what
// its descriptors 0, 1 and 2 were (see standardDescriptors).
std::string callLine(const std::vector<std::string>& args, const std::vector<int>& fds,
                     const std::vector<std::string>& standard);

// Appends `line` to the log at `path` in one write and returns how many lines
// the log holds afterwards: this call's number, counting from 1.
std::int64_t appendCall(const std::string& path, const std::string& line);

}  // namespace corvane::standin
