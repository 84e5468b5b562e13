#include "snapshot/temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/fd.h"

namespace corvane {
namespace {

constexpr std::string_view kInfix = ".tmp-";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Takes one or more digits off the front of `text`; false if there are none.
bool takeDigits(std::string_view& text) {
  const auto end = std::find_if_not(text.begin(), text.end(), isDigit);
  if (end == text.begin()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.begin()));
  return true;
}

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string temporaryPath(const std::string& path, pid_t pid, int attempt) {
  return path + std::string(kInfix) + std::to_string(pid) + "-" + std::to_string(attempt);
}

bool isTemporaryName(std::string_view name, std::string_view target) {
  if (!name.starts_with(target)) return false;
  name.remove_prefix(target.size());
  if (!name.starts_with(kInfix)) return false;
  name.remove_prefix(kInfix.size());
  if (!takeDigits(name) || !name.starts_with('-')) return false;
  name.remove_prefix(1);
  return takeDigits(name) && name.empty();
}

int removeLeftovers(const std::string& dir, const std::string& path) {
  // Every step goes through one descriptor of the directory, so the entries
  // examined and the entries removed are in the same place.
  const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd.valid()) return 0;
  // fdopendir takes over the descriptor it is given, so it gets a copy.
  const int listFd = ::fcntl(dirFd.get(), F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return 0;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listFd), &::closedir);
  if (!listing) {
    ::close(listFd);
    return 0;
  }
  const std::string_view target = baseName(path);
  int removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!isTemporaryName(entry->d_name, target)) continue;
    struct stat info {};
    if (::fstatat(dirFd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != 0) continue;
    if (::unlinkat(dirFd.get(), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace corvane
