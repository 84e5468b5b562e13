#include "service/data_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/failure.h"
#include "platform/fd.h"

namespace corvane {
namespace {

constexpr mode_t kPrivateDirMode = 0700;

// mkdir -p where every directory this call creates gets exactly 0700,
// whatever the umask. Existing directories are left as they are.
void makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), kPrivateDirMode) == 0) {
      if (::chmod(prefix.c_str(), kPrivateDirMode) != 0) throw posixError("chmod", prefix, errno);
    } else if (errno != EEXIST) {
      throw posixError("mkdir", prefix, errno);
    }
    if (slash == std::string::npos) return;
  }
}

}  // namespace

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

void prepareDataDir(const std::string& dataDir) {
  // Whoever may rename a parent may move the snapshot aside while it is
  // held. Looked at before anything is made there, and again after.
  if (const auto fault = dataDirParentsFault(dataDir, true))
    throw HelperFailure::invalid("a parent is unsafe, " + *fault);
  makeDirectories(dataDir);
  if (const auto fault = dataDirParentsFault(dataDir))
    throw HelperFailure::invalid("a parent is unsafe, " + *fault);
  // Examine and narrow the directory through one descriptor opened without
  // following a final symbolic link, so the checks and the chmod concern the
  // same directory.
  UniqueFd dir(::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!dir.valid()) {
    const int error = errno;
    // A link or a file there fails the open; it is named as lstat sees it.
    if (::lstat(dataDir.c_str(), &info) == 0) {
      if (const auto fault = dataDirFault(info)) throw HelperFailure::invalid(*fault);
    }
    throw HelperFailure::invalid(std::string("cannot be opened: ") + std::strerror(error));
  }
  if (::fstat(dir.get(), &info) != 0) {
    const int error = errno;
    throw HelperFailure::invalid(std::string("cannot be examined: ") + std::strerror(error));
  }
  if (const auto fault = dataDirFault(info)) throw HelperFailure::invalid(*fault);
  if (::fchmod(dir.get(), kPrivateDirMode) != 0) throw posixError("fchmod", dataDir, errno);
}

}  // namespace corvane
