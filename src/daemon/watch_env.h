#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoint_holder.h"
#include "platform/network_change.h"
#include "platform/process_exit.h"
#include "service/record.h"
#include "watch/endpoint.h"

namespace corvane {

// What the watch sees of the system, and where its lines go: the seam that
// its unit tests replace. The daemon's is SystemWatchEnv.
class WatchEnv {
 public:
  virtual ~WatchEnv() = default;

  // The time the looks are planned by: steady, so that setting the clock
  // moves no look.
  virtual watch::Clock::time_point now() = 0;
  // Who holds 127.0.0.1:port now.
  virtual watch::EndpointLook lookAt(std::uint16_t port) = 0;
  // Asks the system for its network-change notice (on), or cancels it (off).
  // The watch asks only while a snapshot is held: notices that nobody reads
  // would fill the descriptor, and the system (notifyd) gives up writing to
  // a full one for good.
  virtual void watchChanges(bool on) = 0;
  // The descriptor that a network configuration change makes readable; -1
  // while the notice is not asked for, or where the system sends none.
  virtual int changeFd() const = 0;
  // Reads every pending notice, without blocking; true when there was one.
  virtual bool drainChanges() = 0;
  // Wakes the daemon when one of `pids` ends, in place of those watched
  // before; none: no wake.
  virtual void watchExits(const std::vector<pid_t>& pids) = 0;
  // Readable once one of them has ended; -1 while none is watched, or where
  // none can be.
  virtual int exitFd() const = 0;
  // True when one of them has ended.
  virtual bool exited() = 0;
  // Puts out one line of the watch's own: what it did, or could not do.
  virtual void tell(const Happening& happening) = 0;
};

// What the watch makes of the platform's answer (endpointHolder, with `why`
// when it has none), the same on every system.
watch::EndpointLook endpointLook(const std::optional<platform::EndpointHolder>& holder,
                                 const std::string& why);

// The system's own: the steady clock, the platform's endpoint probe and
// network-change notice, and each line recorded as every other (record.h):
// on standard error (launchd's log file), in the system log, and in
// kWatchEventFile for the administrator's check and `why`.
class SystemWatchEnv final : public WatchEnv {
 public:
  explicit SystemWatchEnv(std::string dataDir);

  watch::Clock::time_point now() override;
  watch::EndpointLook lookAt(std::uint16_t port) override;
  void watchChanges(bool on) override;
  int changeFd() const override { return change_ ? change_->fd() : -1; }
  bool drainChanges() override { return change_ && change_->drain(); }
  void watchExits(const std::vector<pid_t>& pids) override { exits_.watch(pids); }
  int exitFd() const override { return exits_.fd(); }
  bool exited() override { return exits_.ended(); }
  void tell(const Happening& happening) override;

 private:
  const std::string dataDir_;
  std::optional<platform::NetworkChangeWatch> change_;  // while asked for
  platform::ProcessExitWatch exits_;
};

}  // namespace corvane
