#include "platform/listener_walk.h"

namespace corvane::platform {

std::optional<Walk> walkListeners(ProcessTable& table, std::uint16_t port, std::string& why) {
  const auto pids = table.processes(why);
  if (!pids) return std::nullopt;
  Walk walk;
  for (const pid_t pid : *pids) {
    if (pid <= 0) continue;  // a list given room to spare ends in zeros
    const auto fds = table.socketDescriptors(pid);
    if (!fds) {
      walk.complete = false;
      continue;
    }
    std::optional<uid_t> user;
    for (const int fd : *fds) {
      auto socket = table.tcpSocket(pid, fd);
      if (!socket || !socket->listening || socket->port != port) continue;
      if (!user) user = table.user(pid);
      if (!user) {
        why = "cannot read the user of process " + std::to_string(pid) +
              ", which listens on port " + std::to_string(port);
        return std::nullopt;
      }
      socket->listener.user = *user;
      socket->listener.pid = pid;
      walk.listeners.push_back(std::move(socket->listener));
      walk.places.push_back({pid, fd, socket->generation});
    }
  }
  return walk;
}

bool EndpointCache::stillTheSame(ProcessTable& table, std::uint16_t port) const {
  if (winners_.empty() || port != port_) return false;
  for (const SocketPlace& place : winners_) {
    const auto socket = table.tcpSocket(place.pid, place.fd);
    if (!socket || !socket->listening || socket->port != port ||
        socket->generation != place.generation) {
      return false;
    }
  }
  return true;
}

std::optional<EndpointHolder> EndpointCache::look(ProcessTable& table, std::uint16_t port,
                                                  Clock::time_point now, std::string& why) {
  if (now - walkedAt_ < fullWalkEvery_ && stillTheSame(table, port)) return holder_;
  winners_.clear();
  const auto walk = walkListeners(table, port, why);
  if (!walk) return std::nullopt;
  std::optional<EndpointHolder> holder = loopbackConnectionHolder(walk->listeners);
  holder->complete = walk->complete;
  // Only a complete walk that found a holder is worth checking against: an
  // undecided one (launchd's socket) may be taken by a job at any time.
  if (walk->complete && !holder->nobody() && holder->undecided.empty()) {
    for (const std::size_t at : loopbackWinners(walk->listeners)) {
      winners_.push_back(walk->places[at]);
    }
    port_ = port;
    holder_ = *holder;
    walkedAt_ = now;
  }
  return holder;
}

}  // namespace corvane::platform
