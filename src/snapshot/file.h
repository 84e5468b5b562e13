#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::size_t kMaxSnapshotFileBytes = 999'999;

// Replaces the file at `path`, which lies in directory `dir`, with `bytes` so
// that the path always names either the old or the new complete file: a new
// 0600 file is written whole and flushed, then renamed over the old one, and
// the rename is flushed too. Throws std::system_error; on failure the old file
// is untouched and the temporary file is gone.
void replaceFile(const std::string& dir, const std::string& path, std::string_view bytes);

// The same, with the content made in pieces: `produce` hands each piece, in
// order, to the function it is given. An error it throws fails the write.
using PieceSink = std::function<void(std::string_view)>;
void replaceFile(const std::string& dir, const std::string& path,
                 const std::function<void(const PieceSink&)>& produce);

// Why what lstat found at the snapshot path may not be read as the snapshot
// file, in words; nothing when it is a root-owned regular file of at most
// kMaxSnapshotFileBytes with no group or other permission bits.
std::optional<std::string> snapshotFileFault(const struct stat& info);

// Removes the file at `path` in directory `dir` and makes the removal durable,
// so that a power loss cannot bring back a file that is known to be gone.
// Throws std::system_error.
void removeDurably(const std::string& dir, const std::string& path);

// The bytes of the snapshot file, read only after it has proved to be a
// root-owned regular file of at most kMaxSnapshotFileBytes with no group or
// other permission bits. Throws HelperFailure::invalid, saying why, for a
// refused or missing file and std::system_error for a failed read.
std::string readSnapshotFile(const std::string& path);

}  // namespace corvane
