#include "service/service.h"

#include <unistd.h>

#include <cerrno>

#include "common/error.h"
#include "common/failure.h"
#include "common/protocol.h"
#include "networksetup/report.h"
#include "service/data_dir.h"
#include "service/give_back.h"
#include "service/record.h"
#include "snapshot/file.h"
#include "snapshot/port_file.h"
#include "snapshot/store.h"
#include "switching/operations.h"

namespace corvane {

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

std::string CorvaneProxyService::portFile() const {
  return paths_.dataDir + "/" + kPortFile;
}

void CorvaneProxyService::setDefaults(const LocalProxy& defaults) {
  defaults_ = defaults;
  port_ = defaults_.port;
}

LocalProxy CorvaneProxyService::localProxy() const {
  LocalProxy local = defaults_;
  local.port = port_;
  return local;
}

std::optional<std::string> CorvaneProxyService::loadPort() {
  const PortRead read = readPortFile(portFile());
  port_ = read.port.value_or(defaults_.port);
  if (read.port) return std::nullopt;
  return read.why;
}

void CorvaneProxyService::usePort(std::uint16_t port) {
  storePortFile(dataDir(), portFile(), port);
  port_ = port;
}

void CorvaneProxyService::forget() {
  // The snapshot first: a port file left behind without one is never read,
  // while a snapshot without its port file would be judged at the default.
  removeDurably(dataDir(), backup());
  forgetPort();
}

void CorvaneProxyService::forgetPort() noexcept {
  port_ = defaults_.port;
  try {
    removePortFile(dataDir(), portFile());
  } catch (...) {
    record(dataDir(), {Outcome::failed, false,
                       "the port file is left behind, unused: " + describeCurrentException()});
  }
}

std::string CorvaneProxyService::socketPath() const {
  return protocol::socketPath(paths_.socketDir, owner_);
}

void CorvaneProxyService::storage() {
  prepareDataDir(dataDir());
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

Snapshot CorvaneProxyService::load(Listed* listed) {
  Snapshot snapshot = loadSnapshot(backup());
  Listed live = checkAgainstLive(*tool_, snapshot);
  if (listed != nullptr) *listed = std::move(live);
  return snapshot;
}

Snapshot CorvaneProxyService::stored() const {
  return loadSnapshot(backup());
}

Snapshot CorvaneProxyService::capture() {
  return capture(services());
}

Snapshot CorvaneProxyService::capture(const std::vector<std::string>& names) {
  return captureSettings(*tool_, names);
}

TakenIn CorvaneProxyService::takeIn(Snapshot& held, const Listed& listed) {
  // What load() judges, against the listing given (a held service that is
  // not live "is disabled" or "no longer exists"); nothing is read.
  checkListed(held, listed);
  const std::vector<std::string> fresh = newcomers(held, listed.enabled);
  if (fresh.empty()) return {};
  TakenIn taken = takeInNewcomers(*tool_, held.size(), fresh);
  if (taken.added.empty()) return taken;
  Snapshot appended = held;
  appended.insert(appended.end(), taken.added.begin(), taken.added.end());
  // A save that fails leaves the file as it was, and nothing is switched.
  save(appended);
  held = std::move(appended);
  return taken;
}

std::vector<GiveBackNote> CorvaneProxyService::giveBackDroppingGone(GiveBackProgress* progress) {
  GiveBackProgress ignored;
  GiveBackProgress& done = progress != nullptr ? *progress : ignored;
  done = {};
  if (!held()) return {};
  const Snapshot snapshot = stored();
  const std::vector<RecordFinding> findings =
      judgeAgainstListing(snapshot, network({"-listallnetworkservices"}));
  const GiveBackPlan plan = planGiveBack(snapshot, findings, true);
  if (!plan.refusals.empty())
    throw HelperFailure::invalid("the snapshot cannot be given back: " + plan.refusals.front());
  // Its own check lists the services again, so no setting is ever written
  // for one that went in between.
  done.names = namesOf(plan.kept);
  if (!plan.kept.empty()) restoreChecked(*tool_, plan.kept, &done.switched);
  std::vector<GiveBackNote> notes;
  for (const std::size_t i : plan.notLive) {
    const RecordFinding& finding = findings[i];
    GiveBackNote note{finding.name, finding.standing, std::nullopt};
    // A disabled service was switched with the others, and would point at
    // the endpoint again once enabled. This write is its settings' last
    // chance, but must not hold up the others' give-back: a failure drops
    // the record, with the reason.
    if (finding.standing == Standing::disabled) {
      if (finding.breach) {
        note.failure = "its record breaks a limit: " + *finding.breach;
      } else {
        try {
          restoreRecord(*tool_, snapshot[i]);
        } catch (...) {
          note.failure = describeCurrentException();
        }
      }
    }
    notes.push_back(std::move(note));
  }
  forget();
  return notes;
}

void CorvaneProxyService::validated(const Snapshot& snapshot) {
  checkAgainstLive(*tool_, snapshot);
}

void CorvaneProxyService::enable(const Snapshot& snapshot) {
  activateSnapshot(*tool_, snapshot, localProxy());
}

void CorvaneProxyService::restore(const Snapshot& snapshot) {
  restoreSnapshot(*tool_, snapshot);
}

std::size_t CorvaneProxyService::giveBack(GiveBackProgress* progress) {
  GiveBackProgress ignored;
  GiveBackProgress& done = progress != nullptr ? *progress : ignored;
  done = {};
  if (!held()) return 0;
  // Its records passed every limit as it was loaded: the restoration's own
  // check judges only whether their services are still live.
  const Snapshot snapshot = load();
  done.names = namesOf(snapshot);
  restoreChecked(*tool_, snapshot, &done.switched);
  // Durably: a power loss must not bring back a snapshot whose settings
  // have already been given back.
  forget();
  done.removed = true;
  return snapshot.size();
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

Listed CorvaneProxyService::listing() {
  return listAll(*tool_);
}

ProxyValues CorvaneProxyService::parse(const std::string& report) const {
  return parseProxyReport(report);
}

}  // namespace corvane
