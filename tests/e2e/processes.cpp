#include "e2e/processes.h"

#include <dirent.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

namespace corvane::e2e {
namespace {

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // empty if the process ended meanwhile
  return line;
}

// Parent of every process, from /proc/PID/stat (the field after the name,
// which is in parentheses and may itself hold blanks and parentheses).
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> parent;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) throw std::system_error(errno, std::generic_category(), "opendir /proc");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size()) continue;
    const std::string stat = firstLine("/proc/" + std::string(name) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid) parent[pid] = ppid;
  }
  ::closedir(dir);
  return parent;
}

}  // namespace

pid_t descendantNamed(pid_t ancestor, std::string_view comm) {
  const std::map<pid_t, pid_t> parent = parents();
  for (const auto& [pid, ppid] : parent) {
    if (firstLine("/proc/" + std::to_string(pid) + "/comm") != comm) continue;
    for (pid_t up = ppid; up > 0; up = parent.count(up) ? parent.at(up) : 0) {
      if (up == ancestor) return pid;
    }
  }
  return -1;
}

}  // namespace corvane::e2e
