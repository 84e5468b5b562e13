#include "helper/service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/failure.h"
#include "common/protocol.h"
#include "helper/data_dir.h"
#include "networksetup/report.h"
#include "platform/fd.h"
#include "snapshot/file.h"
#include "snapshot/store.h"
#include "switching/limits.h"
#include "switching/operations.h"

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

ServicePaths ServicePaths::system() {
  return {"/Library/Application Support/Corvane", std::string(protocol::kSocketDir),
          "/usr/sbin/networksetup"};
}

CorvaneProxyService::CorvaneProxyService(std::uint32_t owner)
    : CorvaneProxyService(owner, ServicePaths::system()) {}

CorvaneProxyService::CorvaneProxyService(std::uint32_t owner, ServicePaths paths)
    : CorvaneProxyService(owner, paths, std::make_unique<ToolAt>(paths.tool)) {}

CorvaneProxyService::CorvaneProxyService(std::uint32_t owner, ServicePaths paths,
                                         std::unique_ptr<Tool> tool)
    : owner_(owner), paths_(std::move(paths)), tool_(std::move(tool)) {}

std::string CorvaneProxyService::backup() const {
  return paths_.dataDir + "/system-proxy-snapshot.json";
}

std::string CorvaneProxyService::socketPath() const {
  return protocol::socketPath(paths_.socketDir, owner_);
}

void CorvaneProxyService::storage() {
  // Whoever may rename a parent may move the snapshot aside while it is
  // held. Looked at before anything is made there, and again after.
  if (const auto fault = dataDirParentsFault(dataDir(), true))
    throw HelperFailure::invalid("a parent is unsafe, " + *fault);
  makeDirectories(dataDir());
  if (const auto fault = dataDirParentsFault(dataDir()))
    throw HelperFailure::invalid("a parent is unsafe, " + *fault);
  // Examine and narrow the directory through one descriptor opened without
  // following a final symbolic link, so the checks and the chmod concern the
  // same directory.
  UniqueFd dir(::open(dataDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!dir.valid()) {
    const int error = errno;
    // A link or a file there fails the open; it is named as lstat sees it.
    if (::lstat(dataDir().c_str(), &info) == 0) {
      if (const auto fault = dataDirFault(info)) throw HelperFailure::invalid(*fault);
    }
    throw HelperFailure::invalid(std::string("cannot be opened: ") + std::strerror(error));
  }
  if (::fstat(dir.get(), &info) != 0) {
    const int error = errno;
    throw HelperFailure::invalid(std::string("cannot be examined: ") + std::strerror(error));
  }
  if (const auto fault = dataDirFault(info)) throw HelperFailure::invalid(*fault);
  if (::fchmod(dir.get(), kPrivateDirMode) != 0) throw posixError("fchmod", dataDir(), errno);
}

bool CorvaneProxyService::held() const {
  // A symbolic link is followed, so a dangling one counts as absent; any
  // other failure (EIO, ELOOP, EACCES) is no answer.
  const std::string path = backup();
  if (::access(path.c_str(), F_OK) == 0) return true;
  const int error = errno;
  if (error == ENOENT) return false;
  throw posixError("access", path, error);
}

void CorvaneProxyService::save(const Snapshot& snapshot) {
  storage();
  validated(snapshot);
  storeSnapshot(dataDir(), backup(), snapshot);
}

Snapshot CorvaneProxyService::load(std::vector<std::string>* listed) {
  Snapshot snapshot = loadSnapshot(backup());
  std::vector<std::string> live = checkAgainstLive(*tool_, snapshot);
  if (listed != nullptr) *listed = std::move(live);
  return snapshot;
}

Snapshot CorvaneProxyService::capture() {
  return capture(services());
}

Snapshot CorvaneProxyService::capture(const std::vector<std::string>& names) {
  return captureSettings(*tool_, names);
}

Snapshot CorvaneProxyService::takeIn(Snapshot& held, const std::vector<std::string>& live) {
  const ServiceNameSet known(namesOf(held));
  std::vector<std::string> fresh;
  for (const std::string& name : live) {
    if (!known.contains(name)) fresh.push_back(name);
  }
  if (fresh.empty()) return {};
  Snapshot added = capture(fresh);
  Snapshot appended = held;
  appended.insert(appended.end(), added.begin(), added.end());
  // All or nothing: a capture or a limit that fails leaves the file as it was.
  save(appended);
  held = std::move(appended);
  return added;
}

void CorvaneProxyService::validated(const Snapshot& snapshot) {
  checkAgainstLive(*tool_, snapshot);
}

void CorvaneProxyService::enable(const Snapshot& snapshot) {
  activateSnapshot(*tool_, snapshot);
}

void CorvaneProxyService::restore(const Snapshot& snapshot) {
  restoreSnapshot(*tool_, snapshot);
}

void CorvaneProxyService::giveBack() {
  if (!held()) return;
  // Its records passed every limit as it was loaded: the restoration's own
  // check judges only whether their services are still live.
  restoreChecked(*tool_, load());
  // Durably: a power loss must not bring back a snapshot whose settings
  // have already been given back.
  removeDurably(dataDir(), backup());
}

std::string CorvaneProxyService::network(const ToolArgs& args) {
  return tool_->run(args);
}

std::string CorvaneProxyService::query(const ToolArgs& args) {
  return tool_->query(args);
}

void CorvaneProxyService::apply(const ToolArgs& args) {
  tool_->apply(args);
}

std::vector<std::string> CorvaneProxyService::services() {
  return listServices(*tool_);
}

ProxyValues CorvaneProxyService::parse(const std::string& report) const {
  return parseProxyReport(report);
}

}  // namespace corvane
