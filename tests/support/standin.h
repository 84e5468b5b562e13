#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::testing {

// The networksetup stand-in as tests see it: a state file describing a
// simulated Mac, and the log of every call made to it. Constructing one
// points this process's environment (inherited by every child) at `dir`.
class Standin {
 public:
  explicit Standin(const std::string& dir);
  // The state and log at these paths, for a stand-in whose environment is
  // set elsewhere (e.g. inside a sandbox); this process's is left alone.
  Standin(std::string statePath, std::string logPath)
      : statePath_(std::move(statePath)), logPath_(std::move(logPath)) {}

  // Path of the stand-in executable in the build tree.
  static std::string executable();

  const std::string& statePath() const { return statePath_; }
  const std::string& logPath() const { return logPath_; }

  // Each holds the lock that every call of the stand-in holds from reading
  // the state to writing it back (a flock on the state file's directory), so
  // a call that runs meanwhile neither reads a half-written file nor writes
  // its older copy over the change. editState reads, edits and writes under
  // one hold: the way to change a state that calls may be changing too.
  void writeState(const nlohmann::json& state) const;
  nlohmann::json state() const;
  void editState(const std::function<void(nlohmann::json&)>& edit) const;

  // Argument lists of every call so far, oldest first.
  std::vector<std::vector<std::string>> calls() const;
  // Descriptors above 2 that each call found open.
  std::vector<std::vector<int>> openDescriptors() const;
  // What each call found at descriptors 0, 1 and 2 ("null", "pipe", ...).
  std::vector<std::vector<std::string>> standardDescriptors() const;
  void clearCalls() const;

 private:
  std::vector<nlohmann::json> logLines() const;
  std::string statePath_;
  std::string logPath_;
};

// A service entry for a state file; proxies unset, no bypass domains, no
// automatic proxy configuration or discovery.
nlohmann::json serviceState(const std::string& name, bool disabled = false);

}  // namespace corvane::testing
