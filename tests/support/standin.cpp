#include "support/standin.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>

#include <fstream>
#include <sstream>

#include "platform/fd.h"
#include "support/temp_dir.h"

namespace corvane::testing {

Standin::Standin(const std::string& dir)
    : Standin(dir + "/standin-state.json", dir + "/standin-calls.jsonl") {
  ::setenv("CORVANE_STANDIN_STATE", statePath_.c_str(), 1);
  ::setenv("CORVANE_STANDIN_LOG", logPath_.c_str(), 1);
}

std::string Standin::executable() {
  return std::string(CORVANE_BIN_DIR) + "/networksetup-standin";
}

namespace {

// The stand-in's own lock (its io.h, lockDirectoryOf): an exclusive flock on
// the directory that holds the state file.
UniqueFd lockDirectoryOf(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) ADD_FAILURE() << "cannot open " << dir << ": " << ::strerror(errno);
  while (fd.valid() && ::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "cannot lock " << dir << ": " << ::strerror(errno);
      break;
    }
  }
  return fd;
}

}  // namespace

void Standin::writeState(const nlohmann::json& state) const {
  const UniqueFd lock = lockDirectoryOf(statePath_);
  writeFile(statePath_, state.dump());
}

nlohmann::json Standin::state() const {
  const UniqueFd lock = lockDirectoryOf(statePath_);
  return nlohmann::json::parse(readFile(statePath_));
}

void Standin::editState(const std::function<void(nlohmann::json&)>& edit) const {
  const UniqueFd lock = lockDirectoryOf(statePath_);
  nlohmann::json state = nlohmann::json::parse(readFile(statePath_));
  edit(state);
  writeFile(statePath_, state.dump());
}

std::vector<nlohmann::json> Standin::logLines() const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(logPath_);
  std::string line;
  // A reader that polls while calls run can see the last line half
  // appended (a write is not atomic against reads); only a line with its
  // newline is a whole call.
  while (std::getline(in, line) && !in.eof()) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

std::vector<std::vector<std::string>> Standin::calls() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : logLines())
    out.push_back(line.at("args").get<std::vector<std::string>>());
  return out;
}

std::vector<std::vector<int>> Standin::openDescriptors() const {
  std::vector<std::vector<int>> out;
  for (const auto& line : logLines()) out.push_back(line.at("fds").get<std::vector<int>>());
  return out;
}

std::vector<std::vector<std::string>> Standin::standardDescriptors() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : logLines()) out.push_back(line.at("std").get<std::vector<std::string>>());
  return out;
}

void Standin::clearCalls() const {
  writeFile(logPath_, "");
}

nlohmann::json serviceState(const std::string& name, bool disabled) {
  const nlohmann::json unset = {{"enabled", false}, {"server", ""}, {"port", 0}};
  return {{"name", name},
          {"disabled", disabled},
          {"web", unset},
          {"secure", unset},
          {"socks", unset},
          {"bypass", nlohmann::json::array()},
          {"autoProxy", {{"enabled", false}, {"url", ""}}},
          {"autoDiscovery", false}};
}

}  // namespace corvane::testing
