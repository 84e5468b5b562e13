#include "service/data_dir.h"

#include <cerrno>
#include <cstring>

namespace corvane {

std::optional<std::string> dataDirParentFault(const struct stat& info) {
  if (auto fault = dataDirFault(info)) return fault;
  const bool sticky = (info.st_mode & S_ISVTX) != 0;
  if (sticky) return std::nullopt;
  if ((info.st_mode & S_IWGRP) != 0) return "writable by its group";
  if ((info.st_mode & S_IWOTH) != 0) return "writable by others";
  return std::nullopt;
}

std::optional<std::string> dataDirParentsFault(const std::string& dataDir, bool beforeCreation) {
  for (std::size_t slash = 0; slash != std::string::npos && slash + 1 < dataDir.size();
       slash = dataDir.find('/', slash + 1)) {
    const std::string parent = slash == 0 ? "/" : dataDir.substr(0, slash);
    struct stat info {};
    if (::lstat(parent.c_str(), &info) != 0) {
      const int error = errno;
      // Not there yet: the helper makes it, and what lies below it, root's alone.
      if (error == ENOENT) return std::nullopt;
      return parent + ": cannot be examined: " + std::strerror(error);
    }
    if (beforeCreation && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) return std::nullopt;
    if (const auto fault = dataDirParentFault(info)) return parent + ": " + *fault;
  }
  return std::nullopt;
}

}  // namespace corvane
