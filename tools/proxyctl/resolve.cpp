#include "resolve.h"

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::proxyctl {

Resolved resolveCommand(std::string_view name, std::string_view searchPath,
                        const std::function<FileKind(const std::string&)>& probe) {
  if (name.empty()) return {{}, kExitNotFound};
  if (name.find('/') != std::string_view::npos) {
    const std::string path(name);
    switch (probe(path)) {
      case FileKind::executable:
        return {path, 0};
      case FileKind::missing:
        return {{}, kExitNotFound};
      default:
        return {{}, kExitNotExecutable};
    }
  }
  int status = kExitNotFound;
  for (std::size_t start = 0;;) {
    const std::size_t colon = searchPath.find(':', start);
    const std::string_view dir = searchPath.substr(start, colon - start);
    const std::string path =
        (dir.empty() ? std::string(".") : std::string(dir)) + "/" + std::string(name);
    const FileKind kind = probe(path);
    if (kind == FileKind::executable) return {path, 0};
    if (kind == FileKind::other) status = kExitNotExecutable;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return {{}, status};
}

FileKind probeFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileKind::missing;
  if (S_ISDIR(info.st_mode)) return FileKind::directory;
  if (S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0) return FileKind::executable;
  return FileKind::other;
}

}  // namespace corvane::proxyctl
