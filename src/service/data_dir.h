#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace corvane {

// Why what lstat (or fstat on a descriptor opened without following a link)
// found at the data directory's path may not hold the snapshot, in words;
// nothing for a real directory owned by root. Its permission bits are no
// fault: the daemon narrows them to 0700 itself.
inline std::optional<std::string> dataDirFault(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "not a directory";
  if (info.st_uid != 0) return "owned by uid " + std::to_string(info.st_uid) + ", not root";
  return std::nullopt;
}

// Why what lstat found at a parent of the data directory lets someone other
// than root move the data directory aside or swap the path under it; nothing
// for a root-owned real directory that only root may change. A sticky
// directory writable by others (like /tmp) is sound: there only an entry's
// owner or root may rename or remove it.
std::optional<std::string> dataDirParentFault(const struct stat& info);

// The first parent of `dataDir` (from "/" down) that is unsound, with the
// reason, e.g. "/Library/Application Support: writable by its group"; nothing
// when every parent is sound, or missing (the helper makes it root's alone).
// A parent that cannot be examined for another reason is a fault too.
// Before the directories are made, `beforeCreation` leaves a parent that is
// neither a directory nor a symbolic link to the creation, which fails on it
// with the file system's own error.
std::optional<std::string> dataDirParentsFault(const std::string& dataDir,
                                               bool beforeCreation = false);

// Creates (0700, with parents) and checks the data directory and its
// parents, narrowing it to 0700. Throws HelperFailure::invalid with a
// reason that describes the directory ("a symbolic link", "a parent is
// unsafe, ..."), or the failed call's error.
void prepareDataDir(const std::string& dataDir);

}  // namespace corvane
