#include "snapshot/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/failure.h"
#include "common/mode_text.h"
#include "platform/durable.h"
#include "platform/fd.h"
#include "snapshot/temporary.h"

namespace corvane {
namespace {

void closeChecked(UniqueFd& fd, const std::string& path) {
  if (::close(fd.release()) != 0) throw posixError("close", path, errno);
}

void writeAll(int fd, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw posixError("write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A fresh file next to the target, private from its first moment. The name
// carries the pid; a leftover from an earlier crash only moves us on a number.
UniqueFd createTemporary(const std::string& path, std::string& tempPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = temporaryPath(path, ::getpid(), attempt);
    UniqueFd fd(
        ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) return fd;
    if (errno != EEXIST) throw posixError("open", tempPath, errno);
  }
  throw posixError("open", tempPath, EEXIST);
}

// Removes the temporary file unless the rename has taken it over.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

void replaceFile(const std::string& dir, const std::string& path, std::string_view bytes) {
  replaceFile(dir, path, [bytes](const PieceSink& put) { put(bytes); });
}

void replaceFile(const std::string& dir, const std::string& path,
                 const std::function<void(const PieceSink&)>& produce) {
  std::string tempPath;
  UniqueFd fd = createTemporary(path, tempPath);
  TemporaryFile temporary(tempPath);
  produce([&fd, &tempPath](std::string_view piece) { writeAll(fd.get(), tempPath, piece); });
  if (!platform::syncToStorage(fd.get())) throw posixError("fsync", tempPath, errno);
  closeChecked(fd, tempPath);
  if (::rename(tempPath.c_str(), path.c_str()) != 0) throw posixError("rename", tempPath, errno);
  temporary.keep();
  if (!platform::syncDirectory(dir)) throw posixError("fsync", dir, errno);
}

std::optional<std::string> snapshotFileFault(const struct stat& info) {
  if ((info.st_mode & S_IFMT) != S_IFREG) return "not a regular file";
  if (info.st_uid != 0) return "owned by uid " + std::to_string(info.st_uid) + ", not root";
  if ((info.st_mode & 077) != 0)
    return "open to group or others (mode " + octalMode(info.st_mode) + ")";
  if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > kMaxSnapshotFileBytes)
    return "larger than " + std::to_string(kMaxSnapshotFileBytes) + " bytes";
  return std::nullopt;
}

void removeDurably(const std::string& dir, const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw posixError("unlink", path, errno);
  if (!platform::syncDirectory(dir)) throw posixError("fsync", dir, errno);
}

std::string readSnapshotFile(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    throw HelperFailure::invalid("cannot examine the snapshot file " + path + ": " +
                                 std::strerror(error));
  }
  if (const auto fault = snapshotFileFault(info))
    throw HelperFailure::invalid("the snapshot file " + path + " is " + *fault);

  // Read through a descriptor that must be the very file just examined.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) throw posixError("open", path, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) throw posixError("fstat", path, errno);
  if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
    throw HelperFailure::invalid("the snapshot file " + path +
                                 " was replaced between its examination and its opening");
  }

  // Room for the size fstat reports and one byte more, to notice a file that
  // grew since; only such a file gets room up to one byte past the limit.
  const auto reported = static_cast<std::size_t>(std::max<off_t>(opened.st_size, 0));
  std::string bytes(std::min(reported, kMaxSnapshotFileBytes) + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == bytes.size()) {
      if (size > kMaxSnapshotFileBytes) break;
      bytes.resize(kMaxSnapshotFileBytes + 1);
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw posixError("read", path, errno);
    }
    size += static_cast<std::size_t>(n);
  }
  if (size > kMaxSnapshotFileBytes) {
    throw HelperFailure::invalid("the snapshot file " + path + " grew past " +
                                 std::to_string(kMaxSnapshotFileBytes) +
                                 " bytes while it was read");
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace corvane
