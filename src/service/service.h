#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "networksetup/tool.h"
#include "records/records.h"
#include "service/findings.h"
#include "switching/local_proxy.h"
#include "switching/operations.h"

namespace corvane {

// A record that the daemon's give-back could not write back as a restore
// does: its service gone (the record is dropped), or disabled (written back
// all the same; dropped when that fails, with the reason).
struct GiveBackNote {
  std::string name;
  Standing standing = Standing::gone;
  std::optional<std::string> failure;  // why a disabled service's write failed
};

// How far a restore request's give-back got: the held records' names, once
// the snapshot was loaded and checked, how many of them were written back,
// and whether the file was removed after.
struct GiveBackProgress {
  std::vector<std::string> names;
  Progress switched;
  bool removed = false;
};

// Where the helper keeps its files and finds the tool. The shipped helper
// always uses system(); tests hand other places to the seam constructor.
struct ServicePaths {
  std::string dataDir;    // holds the snapshot file
  std::string socketDir;  // holds the owner's control socket
  std::string tool;       // the network configuration tool

  static ServicePaths system();
};

// The one service object: serves one user on one socket. It puts together
// the snapshot store (snapshot/), capture, activation and restoration
// (switching/) and the tool (networksetup/), and owns none of their logic.
//
// The names of its operations (backup, storage, held, save, load, capture,
// takeIn, validated, enable, restore, network, query, apply, services, parse)
// are the service object's fixed operation names: keep them as they are.
class CorvaneProxyService final {
 public:
  explicit CorvaneProxyService(std::uint32_t owner);
  // The tool is the one at paths.tool, unless one is handed in.
  CorvaneProxyService(std::uint32_t owner, ServicePaths paths);
  CorvaneProxyService(std::uint32_t owner, ServicePaths paths, std::unique_ptr<Tool> tool);

  std::uint32_t owner() const { return owner_; }
  const std::string& dataDir() const { return paths_.dataDir; }
  std::string backup() const;
  std::string socketPath() const;
  // The port in effect, kept beside the snapshot while one is held.
  std::string portFile() const;

  // What an enable switches to unless it names a port: the daemon's
  // default port, its bypass list and whether each service's own entries
  // follow it. The default port is in effect until an enable names another
  // or loadPort() finds one.
  void setDefaults(const LocalProxy& defaults);
  const LocalProxy& defaults() const { return defaults_; }
  // The port in effect: the one the switched services point at while a
  // snapshot is held, the default otherwise.
  std::uint16_t port() const { return port_; }
  // The defaults at the port in effect.
  LocalProxy localProxy() const;
  // At start, with a snapshot held: takes the port in effect from the port
  // file. When it cannot (no file, a file the daemon would refuse, no port
  // in it), the default is in effect, and the reason is returned.
  std::optional<std::string> loadPort();
  // Makes `port` the port in effect, durably, before anything is switched to it.
  void usePort(std::uint16_t port);
  // Removes the snapshot file, then the port file (forgetPort), durably.
  // Throws when the snapshot file cannot be removed.
  void forget();
  // Removes the port file, which nothing held needs: the default port is in
  // effect again. A file that cannot be removed is recorded, and harmless:
  // a first enable writes it again before it switches anything.
  void forgetPort() noexcept;

  // The tool every run goes through.
  Tool& tool() { return *tool_; }

  // Creates (0700, with parents) and checks the data directory and its
  // parents, narrowing it to 0700. A refusal's reason describes the
  // directory: "a symbolic link", "a parent is unsafe, ...".
  void storage();
  // Whether a snapshot is held (the local proxy is on). Throws when the
  // snapshot path cannot be examined: that must not read as "nothing held".
  bool held() const;
  // Checks the directory (storage) and the snapshot (validated), then
  // writes the file.
  void save(const Snapshot& snapshot);
  // Reads and validates the snapshot file; `listed`, when given, receives
  // the services it was validated against.
  Snapshot load(Listed* listed = nullptr);
  // The snapshot file's records as they are, read and decoded strictly but
  // not judged against the live services (load judges them); no tool run.
  Snapshot stored() const;

  Snapshot capture();
  // The same for the named services only, in the given order.
  Snapshot capture(const std::vector<std::string>& names);
  // Judges `held` (the snapshot file's records) against `listed` as load()
  // does, then takes in the enabled services listed that it does not
  // name (newcomers): captures each on its own as a first
  // enable would and saves the file with their records after the held ones,
  // before anything is switched. One that cannot be read, breaks a limit or
  // would be a record too many is left out, named with the reason, and the
  // others are taken in. Returns both (no record added: nothing was
  // written); `held` then holds the new records too. Records already held
  // are never captured again.
  TakenIn takeIn(Snapshot& held, const Listed& listed);
  // Checks a snapshot against the live services and the fixed limits.
  void validated(const Snapshot& snapshot);
  // Each validates the snapshot first, then switches (enable: to the local
  // proxy at the port in effect).
  void enable(const Snapshot& snapshot);
  void restore(const Snapshot& snapshot);
  // What a "restore" request does: writes back the held snapshot's settings,
  // then removes the file durably; nothing held, nothing to do. Throws when
  // any of it fails, and the file then stays for a later try. Returns how
  // many services' settings were written back (a held snapshot has at
  // least one record). `progress`, when given, says how far it got, also
  // when it throws.
  std::size_t giveBack(GiveBackProgress* progress = nullptr);
  // The daemon's own give-back, for when nobody can be asked: writes back
  // every held record whose service is live, then each one whose service is
  // disabled, gives up the records of the services that are gone (as the
  // administrator's --restore --drop-gone does), and removes the snapshot
  // file. Returns a note for each record that was not live, in order.
  // Throws, keeping the file, when it cannot be read, the listing cannot be
  // trusted to judge a record gone, a live record breaks a limit, or a live
  // record's run fails. Nothing held: nothing to do.
  // `progress`, when given, says how far the live records got, also when it
  // throws.
  std::vector<GiveBackNote> giveBackDroppingGone(GiveBackProgress* progress = nullptr);

  // A lenient run, for the listing.
  std::string network(const ToolArgs& args);
  // A run whose output becomes part of the snapshot: output that is not
  // valid UTF-8 fails it rather than being taken as "nothing set".
  std::string query(const ToolArgs& args);
  // A run that changes a setting: an error sentence fails it even with status 0.
  void apply(const ToolArgs& args);
  std::vector<std::string> services();
  // The listing's enabled and disabled services, from one run.
  Listed listing();
  ProxyValues parse(const std::string& report) const;

 private:
  const std::uint32_t owner_;
  const ServicePaths paths_;
  const std::unique_ptr<Tool> tool_;
  LocalProxy defaults_;
  std::uint16_t port_ = defaults_.port;
};

}  // namespace corvane
