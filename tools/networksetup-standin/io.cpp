#include "io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "platform/descriptors.h"

namespace corvane::standin {

namespace {

std::string failure(const std::string& what, int error) {
  return what + ": " + ::strerror(error);
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void writeOrThrow(int fd, std::string_view bytes, const std::string& what) {
  if (!writeAll(fd, bytes)) throw SetupError(failure("cannot write " + what, errno));
}

std::vector<int> openDescriptors() {
  const char* const listing = platform::openDescriptorDirectory();
  DIR* dir = ::opendir(listing);
  if (dir == nullptr) throw SetupError(failure(std::string("cannot list ") + listing, errno));
  const int own = ::dirfd(dir);
  std::vector<int> fds;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    int fd = -1;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (ec != std::errc() || end != name.data() + name.size()) continue;  // "." and ".."
    if (fd > 2 && fd != own) fds.push_back(fd);
  }
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) throw SetupError(failure(std::string("cannot list ") + listing, readError));
  std::sort(fds.begin(), fds.end());
  return fds;
}

std::vector<std::string> standardDescriptors() {
  struct stat null {};
  const bool haveNull = ::stat("/dev/null", &null) == 0;
  std::vector<std::string> kinds;
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      kinds.push_back(errno == EBADF ? "closed" : "other");
    } else if (S_ISCHR(info.st_mode) && haveNull && info.st_rdev == null.st_rdev) {
      kinds.push_back("null");
    } else if (S_ISFIFO(info.st_mode)) {
      kinds.push_back("pipe");
    } else if (S_ISSOCK(info.st_mode)) {
      kinds.push_back("socket");
    } else if (S_ISREG(info.st_mode)) {
      kinds.push_back("file");
    } else if (S_ISDIR(info.st_mode)) {
      kinds.push_back("directory");
    } else if (S_ISCHR(info.st_mode) && ::isatty(fd)) {
      kinds.push_back("terminal");
    } else {
      kinds.push_back("other");
    }
  }
  return kinds;
}

std::string readWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw SetupError(failure("cannot open " + path, errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SetupError(failure("cannot read " + path, errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Fd lockDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw SetupError(failure("cannot open " + dir + " to lock it", errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw SetupError(failure("cannot lock " + dir, errno));
  }
  return fd;
}

void replaceFile(const std::string& path, std::string_view bytes) {
  std::string temp = path + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) throw SetupError(failure("cannot create a file beside " + path, errno));
  // Keep the old file's permissions; mkostemp's 0600 could lock out a reader
  // with another user id.
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  // No fsync: readers only ever need a whole file, durability over a crash
  // does not matter for a test double.
  if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), bytes) ||
      ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw SetupError(failure("cannot save " + path, error));
  }
}

}  // namespace corvane::standin
