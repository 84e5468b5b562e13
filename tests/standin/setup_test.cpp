// Problems with the stand-in's own setup end it with status 70 and a message
// on standard error, never with something the real tool could print.

#include <filesystem>

#include "fixture.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

class SetupTest : public StandinTest {
 protected:
  // Runs a harmless reading and expects a setup failure mentioning `needle`.
  void expectRefused(const std::string& needle, const ChildOptions& options = {}) {
    ChildOptions separated = options;
    separated.stderrPath = dir / "stderr";
    const ChildResult result = run({"-getwebproxy", "Wi-Fi"}, separated);
    EXPECT_EQ(result.exitStatus, 70);
    EXPECT_EQ(result.output, "") << "nothing on standard output";
    const std::string error = readFile(dir / "stderr");
    EXPECT_EQ(error.rfind("networksetup-standin: ", 0), 0u) << error;
    EXPECT_NE(error.find(needle), std::string::npos) << error;
  }
};

TEST_F(SetupTest, NeedsTheStateVariable) {
  expectRefused("CORVANE_STANDIN_STATE", {.environment = std::vector<std::string>{}});
}

TEST_F(SetupTest, NeedsAReadableStateFile) {
  std::filesystem::remove(standin.statePath());
  expectRefused(standin.statePath());
}

json withMember(json object, const std::string& key, json value) {
  object[key] = std::move(value);
  return object;
}

TEST_F(SetupTest, RefusesStatesItCannotRead) {
  const json wifi = serviceState("Wi-Fi");
  const auto services = [](json service) { return json::array({std::move(service)}); };
  const std::pair<json, std::string> cases[] = {
      {json::array(), "object"},
      {json::object(), "services"},
      {{{"services", services(wifi)}, {"service", 1}}, "\"service\""},
      {{{"services", services({{"disabled", false}})}}, "name"},
      {{{"services", services(withMember(wifi, "web", {{"port", "8080"}}))}}, "port"},
      {{{"services", services(withMember(wifi, "web", {{"port", 80.5}}))}}, "port"},
      {{{"services", services(withMember(wifi, "web", {{"host", "x"}}))}}, "\"host\""},
      {{{"services", services(withMember(wifi, "bypass", "*.local"))}}, "bypass"},
      {{{"services", services(wifi)}, {"emptyServerBlank", "no"}}, "emptyServerBlank"},
  };
  for (const auto& [state, needle] : cases) {
    SCOPED_TRACE(state.dump());
    standin.writeState(state);
    expectRefused(needle);
  }
}

TEST_F(SetupTest, RefusesFaultsItCannotRead) {
  const std::pair<json, std::string> cases[] = {
      {{{"action", "explode"}}, "action"},
      {{{"calls", 1}, {"action", "exit"}}, "\"calls\""},
      {{{"call", 0}, {"action", "exit"}}, "call"},
      {{{"match", "-getwebproxy"}, {"action", "exit"}}, "match"},
      {{{"action", "exit"}, {"status", 256}}, "status"},
      {{{"action", "signal"}, {"signal", 0}}, "signal"},
      {{{"action", "sleep"}, {"seconds", -1}}, "seconds"},
      {{{"action", "flood"}, {"bytes", -5}}, "bytes"},
      {{{"action", "raw"}, {"hex", "4g"}}, "hex"},
      {{{"action", "raw"}, {"hex", "414"}}, "hex"},
      {{{"action", "raw"}, {"hex", "41"}, {"text", "A"}}, "both"},
      // A member of another action is a mistake, not an option.
      {{{"action", "exit"}, {"seconds", 1}}, "\"seconds\""},
  };
  for (const auto& [fault, needle] : cases) {
    SCOPED_TRACE(fault.dump());
    standin.writeState(
        {{"services", json::array({serviceState("Wi-Fi")})}, {"faults", json::array({fault})}});
    expectRefused(needle);
  }
}

}  // namespace
}  // namespace corvane::testing
