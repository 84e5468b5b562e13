// What each argument list prints, how it ends and what it does to the state.

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "fixture.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

constexpr const char* kParameterError = "** Error: The parameters were not valid.\n";

std::string printAll(const Args& args) {
  std::string out;
  for (const std::string& arg : args) out += "[" + arg + "]";
  return out;
}

struct ReadingCase {
  Args args;
  std::string output;
};

class CommandTest : public StandinTest {};

TEST_F(CommandTest, PrintsWhatTheRealToolPrintsAndChangesNothing) {
  standin.writeState(sampleState());
  const std::string before = readFile(standin.statePath());
  const ReadingCase cases[] = {
      {{"-listallnetworkservices"},
       "An asterisk (*) denotes that a network service is disabled.\n"
       "Wi-Fi\n*Thunderbolt Bridge\nUSB 10/100/1G/2.5G LAN\n"},
      {{"-getwebproxy", "Wi-Fi"},
       "Enabled: Yes\nServer: proxy.example.com\nPort: 8080\nAuthenticated Proxy Enabled: 0\n"},
      {{"-getsecurewebproxy", "Wi-Fi"},
       "Enabled: No\nServer: secure.example.com\nPort: 443\nAuthenticated Proxy Enabled: 0\n"},
      {{"-getsocksfirewallproxy", "Wi-Fi"},
       "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n"},
      {{"-getsocksfirewallproxy", "USB 10/100/1G/2.5G LAN"},
       "Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n"},
      // A disabled service is still known by its name, without the asterisk.
      {{"-getwebproxy", "Thunderbolt Bridge"},
       "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n"},
      {{"-getproxybypassdomains", "Wi-Fi"}, "*.local\n169.254/16\n"},
      {{"-getproxybypassdomains", "Thunderbolt Bridge"},
       "There aren't any bypass domains set on Thunderbolt Bridge.\n"},
      {{"-getautoproxyurl", "Wi-Fi"}, "URL: http://wpad.example/proxy.pac\nEnabled: Yes\n"},
      {{"-getautoproxyurl", "USB 10/100/1G/2.5G LAN"}, "URL: (null)\nEnabled: No\n"},
      {{"-getproxyautodiscovery", "Wi-Fi"}, "Auto Proxy Discovery: Off\n"},
      {{"-getproxyautodiscovery", "USB 10/100/1G/2.5G LAN"}, "Auto Proxy Discovery: On\n"},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(printAll(c.args));
    const ChildResult result = run(c.args, {.stderrPath = dir / "stderr"});
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(dir / "stderr"), "");
  }
  EXPECT_EQ(readFile(standin.statePath()), before) << "a reading rewrote the state file";
}

TEST_F(CommandTest, EmptyServerLosesItsTrailingBlankOnRequest) {
  json state = sampleState();
  state["emptyServerBlank"] = false;
  standin.writeState(state);
  EXPECT_EQ(run({"-getsocksfirewallproxy", "Wi-Fi"}).output,
            "Enabled: No\nServer:\nPort: 0\nAuthenticated Proxy Enabled: 0\n");
  // A server that is set keeps its blank.
  EXPECT_EQ(
      run({"-getwebproxy", "Wi-Fi"}).output,
      "Enabled: Yes\nServer: proxy.example.com\nPort: 8080\nAuthenticated Proxy Enabled: 0\n");
}

TEST_F(CommandTest, ServiceNamesAreComparedByteForByte) {
  const std::string composed = "Caf\xC3\xA9 (2)/\xE2\x80\x94 LAN";  // é as one code point
  const std::string decomposed = "Cafe\xCC\x81 (2)/\xE2\x80\x94 LAN";
  json oddly = serviceState(composed);
  oddly["web"] = {{"enabled", true}, {"server", "h"}, {"port", 1}};
  standin.writeState({{"services", {oddly, serviceState("-dash")}}});

  EXPECT_EQ(run({"-getwebproxy", composed}).output,
            "Enabled: Yes\nServer: h\nPort: 1\nAuthenticated Proxy Enabled: 0\n");
  EXPECT_EQ(run({"-getwebproxy", "-dash"}).exitStatus, 0);
  // Canonically equivalent is not the same name to this tool.
  const ChildResult other = run({"-getwebproxy", decomposed});
  EXPECT_EQ(other.exitStatus, 4);
  EXPECT_EQ(other.output, decomposed + " is not a recognized network service.\n" + kParameterError);
}

TEST_F(CommandTest, UnknownServiceIsRefusedOnStandardOutputWithStatus4) {
  standin.writeState(sampleState());
  const std::string before = readFile(standin.statePath());
  const std::pair<Args, std::string> cases[] = {
      {{"-getwebproxy", "Ethernet"}, "Ethernet"},
      {{"-getsecurewebproxy", "wi-fi"}, "wi-fi"},
      {{"-getsocksfirewallproxy", "Wi-Fi "}, "Wi-Fi "},
      {{"-getproxybypassdomains", "*Thunderbolt Bridge"}, "*Thunderbolt Bridge"},
      {{"-setwebproxy", "Ethernet", "127.0.0.1", "7897"}, "Ethernet"},
      {{"-setsocksfirewallproxystate", "", "on"}, ""},
      {{"-setproxybypassdomains", "Bluetooth PAN", "Empty"}, "Bluetooth PAN"},
      {{"-getautoproxyurl", "Ethernet"}, "Ethernet"},
      {{"-setautoproxystate", "Ethernet", "off"}, "Ethernet"},
      {{"-getproxyautodiscovery", "Ethernet"}, "Ethernet"},
      {{"-setproxyautodiscovery", "Ethernet", "off"}, "Ethernet"},
  };
  for (const auto& [args, name] : cases) {
    SCOPED_TRACE(printAll(args));
    const ChildResult result = run(args, {.stderrPath = dir / "stderr"});
    EXPECT_EQ(result.output, name + " is not a recognized network service.\n" + kParameterError);
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(readFile(dir / "stderr"), "");
  }
  EXPECT_EQ(readFile(standin.statePath()), before);
}

TEST_F(CommandTest, MalformedCommandLinesAreParameterErrors) {
  standin.writeState(sampleState());
  const std::string before = readFile(standin.statePath());
  const Args cases[] = {
      {},
      {"-listallnetworkservices", "Wi-Fi"},
      {"-getwebproxy"},
      {"-getwebproxy", "Wi-Fi", "extra"},
      {"-getproxybypassdomains"},
      {"-setwebproxy", "Wi-Fi", "127.0.0.1"},
      {"-setwebproxy", "Wi-Fi", "127.0.0.1", "80", "on", "user", "password", "more"},
      {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "+80"},
      {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "-1"},
      {"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", ""},
      {"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "80 "},
      {"-setwebproxy", "Wi-Fi", "127.0.0.1", "99999999999999999999"},
      {"-setwebproxystate", "Wi-Fi"},
      {"-setwebproxystate", "Wi-Fi", "ON"},
      {"-setsecurewebproxystate", "Wi-Fi", "yes"},
      {"-setsocksfirewallproxystate", "Wi-Fi", "on", "off"},
      {"-setproxybypassdomains", "Wi-Fi"},
      {"-getWebProxy", "Wi-Fi"},
      {"getwebproxy", "Wi-Fi"},
      {"-setwebproxystat", "Wi-Fi", "on"},
      {"-getwebproxystate", "Wi-Fi"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(printAll(args));
    const ChildResult result = run(args);
    EXPECT_EQ(result.output, kParameterError);
    EXPECT_EQ(result.exitStatus, 4);
  }
  EXPECT_EQ(readFile(standin.statePath()), before);
}

struct SettingCase {
  Args args;
  std::function<void(json& services)> change;  // what the run must do to the state
};

TEST_F(CommandTest, SettingsChangeExactlyTheirOwnPartOfTheState) {
  const json settingAt = {{"enabled", true}, {"server", "127.0.0.1"}, {"port", 7897}};
  const SettingCase cases[] = {
      // Setting a server also switches the kind on.
      {{"-setwebproxy", "Thunderbolt Bridge", "127.0.0.1", "7897"},
       [&](json& s) { s[1]["web"] = settingAt; }},
      {{"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "07897"},
       [&](json& s) { s[0]["secure"] = settingAt; }},
      // The real tool's optional credentials are taken and ignored.
      {{"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "7897", "on", "user", "secret"},
       [&](json& s) { s[0]["socks"] = settingAt; }},
      {{"-setwebproxystate", "Wi-Fi", "off"}, [](json& s) { s[0]["web"]["enabled"] = false; }},
      {{"-setsecurewebproxystate", "Wi-Fi", "on"},
       [](json& s) { s[0]["secure"]["enabled"] = true; }},
      {{"-setsocksfirewallproxystate", "USB 10/100/1G/2.5G LAN", "off"},
       [](json& s) { s[2]["socks"]["enabled"] = false; }},
      {{"-setproxybypassdomains", "Thunderbolt Bridge", "localhost", "127.0.0.1", "*.local"},
       [](json& s) {
         s[1]["bypass"] = {"localhost", "127.0.0.1", "*.local"};
       }},
      {{"-setproxybypassdomains", "Wi-Fi", "Empty"},
       [](json& s) { s[0]["bypass"] = json::array(); }},
      // "Empty" only clears the list when it stands alone.
      {{"-setproxybypassdomains", "Wi-Fi", "Empty", "a.example"},
       [](json& s) {
         s[0]["bypass"] = {"Empty", "a.example"};
       }},
      // Switching automatic configuration keeps its URL.
      {{"-setautoproxystate", "Wi-Fi", "off"},
       [](json& s) { s[0]["autoProxy"]["enabled"] = false; }},
      {{"-setautoproxystate", "USB 10/100/1G/2.5G LAN", "on"},
       [](json& s) { s[2]["autoProxy"]["enabled"] = true; }},
      // Setting a URL also switches it on.
      {{"-setautoproxyurl", "Thunderbolt Bridge", "http://10.0.0.1/wpad.dat"},
       [](json& s) {
         s[1]["autoProxy"] = {{"enabled", true}, {"url", "http://10.0.0.1/wpad.dat"}};
       }},
      {{"-setproxyautodiscovery", "USB 10/100/1G/2.5G LAN", "off"},
       [](json& s) { s[2]["autoDiscovery"] = false; }},
      {{"-setproxyautodiscovery", "Wi-Fi", "on"}, [](json& s) { s[0]["autoDiscovery"] = true; }},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(printAll(c.args));
    standin.writeState(sampleState());
    json expected = sampleState()["services"];
    c.change(expected);

    const ChildResult result = run(c.args);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(standin.state()["services"], expected);
  }
}

TEST_F(CommandTest, ReadingsShowWhatSettingsDid) {
  standin.writeState({{"services", json::array({serviceState("Wi-Fi")})}});
  ASSERT_EQ(run({"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "7897"}).exitStatus, 0);
  ASSERT_EQ(run({"-setsecurewebproxystate", "Wi-Fi", "off"}).exitStatus, 0);
  ASSERT_EQ(run({"-setproxybypassdomains", "Wi-Fi", "localhost", "*.local"}).exitStatus, 0);
  EXPECT_EQ(run({"-getsecurewebproxy", "Wi-Fi"}).output,
            "Enabled: No\nServer: 127.0.0.1\nPort: 7897\nAuthenticated Proxy Enabled: 0\n");
  EXPECT_EQ(run({"-getproxybypassdomains", "Wi-Fi"}).output, "localhost\n*.local\n");
}

TEST_F(CommandTest, SavingReplacesTheFileWholeAndKeepsWhatItDoesNotModel) {
  json state = sampleState();
  state["emptyServerBlank"] = false;
  state["faults"] = json::array({{{"match", json::array({"-nothing"})}, {"action", "exit"}}});
  standin.writeState(state);
  ASSERT_EQ(::chmod(standin.statePath().c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(standin.statePath().c_str(), &before), 0);

  ASSERT_EQ(run({"-setwebproxystate", "Wi-Fi", "off"}).exitStatus, 0);

  struct stat after {};
  ASSERT_EQ(::stat(standin.statePath().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place rather than renamed over";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  const json saved = standin.state();
  EXPECT_EQ(saved.at("faults"), state.at("faults"));
  EXPECT_EQ(saved.at("emptyServerBlank"), false);
  EXPECT_EQ(saved.at("services").at(0).at("web").at("enabled"), false);
  // Nothing is left behind beside the state file and the log.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"standin-calls.jsonl", "standin-state.json"}));
}

// JSON holds only UTF-8, so a stray byte is saved as U+FFFD rather than
// losing the whole setting.
TEST_F(CommandTest, ADomainThatIsNotUtf8IsSavedWithAReplacementCharacter) {
  standin.writeState(sampleState());
  const ChildResult result = run({"-setproxybypassdomains", "Wi-Fi", "bad\xFFname"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(standin.state()["services"][0]["bypass"], json::array({"bad\xEF\xBF\xBDname"}));
}

}  // namespace
}  // namespace corvane::testing
