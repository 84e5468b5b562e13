#include "support/standin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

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

void Standin::writeState(const nlohmann::json& state) const {
  writeFile(statePath_, state.dump());
}

nlohmann::json Standin::state() const {
  return nlohmann::json::parse(readFile(statePath_));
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
