#pragma once

#include <cstdint>
#include <string>

#include "platform/network_change.h"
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
  // The descriptor that a network configuration change makes readable; -1
  // where the system sends no such notice.
  virtual int changeFd() const = 0;
  // Reads every pending notice, without blocking; true when there was one.
  virtual bool drainChanges() = 0;
  // Puts out one line of the watch's own: what it did, or could not do.
  virtual void tell(const std::string& line) = 0;
};

// The name of the file in the data directory that keeps the watch's last line.
inline constexpr const char* kWatchEventFile = "last-watch-event";

// The system's own: the steady clock, the platform's endpoint probe and
// network-change notice, and each line, stamped with the UTC time, on
// standard error (launchd's log file) and in kWatchEventFile for the
// administrator's check.
class SystemWatchEnv final : public WatchEnv {
 public:
  explicit SystemWatchEnv(std::string dataDir);

  watch::Clock::time_point now() override;
  watch::EndpointLook lookAt(std::uint16_t port) override;
  int changeFd() const override { return change_.fd(); }
  bool drainChanges() override { return change_.drain(); }
  void tell(const std::string& line) override;

 private:
  const std::string dataDir_;
  platform::NetworkChangeWatch change_;
};

}  // namespace corvane
