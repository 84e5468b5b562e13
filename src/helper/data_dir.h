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

}  // namespace corvane
