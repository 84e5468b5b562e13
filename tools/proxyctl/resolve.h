#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::proxyctl {

// What stands at a path, as far as starting it goes.
enum class FileKind { missing, directory, executable, other };

// A command name resolved as a POSIX shell resolves it.
struct Resolved {
  std::string path;  // the file to start, when `status` is 0
  int status = 0;    // else 127 (not found) or 126 (found, cannot be executed)
};

inline constexpr int kExitNotFound = 127;
inline constexpr int kExitNotExecutable = 126;
// The search path when PATH is not set.
inline constexpr std::string_view kDefaultSearchPath = "/usr/bin:/bin";

// A name with a slash is taken as it is; any other is looked up in each
// directory of `searchPath` in turn (an empty entry is the working directory)
// and the first executable file wins. Directories found on the way are
// skipped, as shells skip them; another file that cannot be executed makes
// the result 126 when nothing executable follows it.
Resolved resolveCommand(std::string_view name, std::string_view searchPath,
                        const std::function<FileKind(const std::string&)>& probe);

// What the file system says about `path`, following links, for the caller.
FileKind probeFile(const std::string& path);

}  // namespace corvane::proxyctl
