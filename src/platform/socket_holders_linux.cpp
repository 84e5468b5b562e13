/*
 * Finds a socket's holders by walking /proc: processesHoldingSocket goes through the numeric
 * entries, and holds reads one process's descriptor links until one names the inode. A process
 * that ends meanwhile or may not be looked into is passed over as not holding it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/socket_holders.h"

namespace corvane::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A directory opened below `parent`, close-on-exec (fdopendir keeps the flag).
Dir openBelow(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  // On success the DIR owns the descriptor and closedir closes it; only after a failure is it
  // still ours to close.
  if (dir == nullptr) ::close(fd);
  return Dir(dir);
}

bool holds(int proc, const char* pid, std::uint64_t inode) {
  const UniqueFd process(::openat(proc, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!process.valid()) return false;
  const Dir fds = openBelow(process.get(), "fd");
  if (!fds) return false;
  const int fdsFd = ::dirfd(fds.get());
  while (const dirent* entry = ::readdir(fds.get())) {
    if (entry->d_type != DT_LNK) continue;
    // "socket:[", at most 20 digits and "]" make 29 bytes, so a socket's link fits. readlinkat
    // adds no zero byte, hence the explicit length.
    char link[64];
    const ssize_t length = ::readlinkat(fdsFd, entry->d_name, link, sizeof link);
    if (length > 0 && isSocketLink({link, static_cast<std::size_t>(length)}, inode)) return true;
  }
  return false;
}

}  // namespace

std::vector<pid_t> processesHoldingSocket(std::uint64_t inode) {
  std::vector<pid_t> pids;
  const Dir proc(::opendir("/proc"));
  if (!proc) return pids;
  const int procFd = ::dirfd(proc.get());
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    // Only process IDs: "self", for one, would lead to this process a second time.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        }))
      continue;
    if (holds(procFd, entry->d_name, inode))
      pids.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace corvane::platform
