#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/listener_walk.h"

// The processes and their sockets as the macOS look into the processes
// sees them, held by the test: for the walk, the cache and the judgement of
// what they find, on every system.
namespace corvane::testing {

using platform::DescribedSocket;
using platform::ProcessTable;

struct FakeProcess {
  uid_t user = 0;
  std::map<int, DescribedSocket> sockets;  // by descriptor
  bool lookable = true;                    // false: another user's, to a caller that is not root
  bool userReadable = true;
};

class FakeProcessTable final : public ProcessTable {
 public:
  std::optional<std::vector<pid_t>> processes(std::string& why) override {
    ++listings;
    if (!listable) {
      why = "proc_listpids: Operation not permitted";
      return std::nullopt;
    }
    std::vector<pid_t> pids;
    for (const auto& [pid, process] : table) pids.push_back(pid);
    pids.push_back(0);  // as a list given room to spare ends
    return pids;
  }
  std::optional<std::vector<int>> socketDescriptors(pid_t pid) override {
    ++descriptorLists;
    const auto found = table.find(pid);
    if (found == table.end()) return std::vector<int>{};
    if (!found->second.lookable) return std::nullopt;
    std::vector<int> fds;
    for (const auto& [fd, socket] : found->second.sockets) fds.push_back(fd);
    return fds;
  }
  std::optional<DescribedSocket> tcpSocket(pid_t pid, int fd) override {
    ++socketLooks;
    const auto process = table.find(pid);
    if (process == table.end()) return std::nullopt;
    const auto socket = process->second.sockets.find(fd);
    if (socket == process->second.sockets.end()) return std::nullopt;
    return socket->second;
  }
  std::optional<uid_t> user(pid_t pid) override {
    const auto process = table.find(pid);
    if (process == table.end() || !process->second.userReadable) return std::nullopt;
    return process->second.user;
  }

  int calls() const { return listings + descriptorLists + socketLooks; }

  std::map<pid_t, FakeProcess> table;
  bool listable = true;
  int listings = 0, descriptorLists = 0, socketLooks = 0;
};

}  // namespace corvane::testing
