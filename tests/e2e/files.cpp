#include "e2e/files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iomanip>

#include "common/error.h"
#include "platform/fd.h"
#include "support/temp_dir.h"

namespace corvane::e2e {

std::ostream& operator<<(std::ostream& out, const PathState& state) {
  if (!state.exists) return out << "(nothing)";
  return out << "mode " << std::oct << state.mode << std::dec << ", " << state.uid << ":"
             << state.gid << ", inode " << state.inode << ", content "
             << std::quoted(state.content);
}

PathState inspect(const std::string& path) {
  PathState state;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) throw posixError("lstat", path, errno);
    return state;
  }
  state.exists = true;
  state.mode = st.st_mode;
  state.uid = st.st_uid;
  state.gid = st.st_gid;
  state.inode = st.st_ino;
  if (S_ISREG(st.st_mode)) state.content = testing::readFile(path);
  if (S_ISLNK(st.st_mode)) state.content = std::filesystem::read_symlink(path).string();
  return state;
}

bool exists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT) throw posixError("lstat", path, errno);
  return false;
}

mode_t permissions(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw posixError("lstat", path, errno);
  return st.st_mode & 07777;
}

void makeStaleSocket(const std::string& path, uid_t uid, mode_t mode) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw std::length_error(path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw posixError("socket", {}, errno);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw posixError("bind", path, errno);
  }
  if (::chmod(path.c_str(), mode) != 0 || ::chown(path.c_str(), uid, 0) != 0)
    throw posixError("chmod/chown", path, errno);
}

void makeDirectory(const std::string& path, mode_t mode, uid_t uid) {
  if (::mkdir(path.c_str(), mode) != 0) throw posixError("mkdir", path, errno);
  if (::chmod(path.c_str(), mode) != 0 || ::chown(path.c_str(), uid, 0) != 0)
    throw posixError("chmod/chown", path, errno);
}

void makeSymlink(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) throw posixError("symlink", path, errno);
}

void changeMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) throw posixError("chmod", path, errno);
}

}  // namespace corvane::e2e
