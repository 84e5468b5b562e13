#include "snapshot/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "records/records.h"
#include "support/json_reference.h"

namespace corvane {
namespace {

using nlohmann::json;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

ProxySnapshot wifi() {
  return ProxySnapshot("Wi-Fi", ProxyValues(true, "127.0.0.1", 7890), ProxyValues(false, "", 0),
                       ProxyValues(true, "socks.example", 1080), {"*.local", "169.254/16"});
}

TEST(SnapshotJsonTest, WritesCompactMembersInDeclarationOrder) {
  const Snapshot snapshot = {
      wifi(),
      ProxySnapshot("Say \"hi\" \\ there", ProxyValues(false, "", 0), ProxyValues(false, "", -1),
                    ProxyValues(false, "", kMin), {}),
  };
  EXPECT_EQ(encodeSnapshot(snapshot),
            R"([{"name":"Wi-Fi",)"
            R"("web":{"enabled":true,"server":"127.0.0.1","port":7890},)"
            R"("secure":{"enabled":false,"server":"","port":0},)"
            R"("socks":{"enabled":true,"server":"socks.example","port":1080},)"
            R"("bypass":["*.local","169.254/16"]},)"
            R"({"name":"Say \"hi\" \\ there",)"
            R"("web":{"enabled":false,"server":"","port":0},)"
            R"("secure":{"enabled":false,"server":"","port":-1},)"
            R"("socks":{"enabled":false,"server":"","port":-9223372036854775808},)"
            R"("bypass":[]}])");
  EXPECT_EQ(encodeSnapshot({}), "[]");
}

ProxySnapshot withAuto(std::optional<bool> autoProxy, std::optional<bool> autoDiscovery) {
  const ProxySnapshot base = wifi();
  return ProxySnapshot(base.name(), base.web(), base.secure(), base.socks(), base.bypass(),
                       autoProxy, autoDiscovery);
}

TEST(SnapshotJsonTest, WritesTheAutomaticSettingsAfterBypassOnlyWhenKnown) {
  const std::string common = R"({"name":"Wi-Fi",)"
                             R"("web":{"enabled":true,"server":"127.0.0.1","port":7890},)"
                             R"("secure":{"enabled":false,"server":"","port":0},)"
                             R"("socks":{"enabled":true,"server":"socks.example","port":1080},)"
                             R"("bypass":["*.local","169.254/16"])";
  const struct {
    std::optional<bool> autoProxy, autoDiscovery;
    const char* tail;
  } cases[] = {
      {true, false, R"(,"autoProxy":true,"autoDiscovery":false})"},
      {false, true, R"(,"autoProxy":false,"autoDiscovery":true})"},
      {std::nullopt, true, R"(,"autoDiscovery":true})"},
      {false, std::nullopt, R"(,"autoProxy":false})"},
      {std::nullopt, std::nullopt, "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const ProxySnapshot record = withAuto(c.autoProxy, c.autoDiscovery);
    EXPECT_EQ(encodeSnapshot({record}), "[" + common + c.tail + "]");
    EXPECT_EQ(encodedSize({record}), common.size() + std::string(c.tail).size() + 2);
    const Snapshot back = decodeSnapshot(encodeSnapshot({record}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].autoProxy(), c.autoProxy);
    EXPECT_EQ(back[0].autoDiscovery(), c.autoDiscovery);
  }
}

// A file written before the automatic settings were read, and a new file with
// them taken out, read alike: the settings are unknown, not off.
TEST(SnapshotJsonTest, AFileWithoutTheAutomaticSettingsReadsThemAsUnknown) {
  json document = json::parse(encodeSnapshot({withAuto(true, true), withAuto(false, false)}));
  for (auto& element : document) {
    element.erase("autoProxy");
    element.erase("autoDiscovery");
  }
  const Snapshot read = decodeSnapshot(document.dump());
  EXPECT_EQ(read, Snapshot(2, withAuto(std::nullopt, std::nullopt)));
  EXPECT_EQ(encodeSnapshot(read), encodeSnapshot({wifi(), wifi()}));
  // A key that differs in letter case is not the member, and is dropped.
  document[0]["AutoProxy"] = true;
  document[0]["autodiscovery"] = true;
  EXPECT_EQ(decodeSnapshot(document.dump()).at(0).autoProxy(), std::nullopt);
  EXPECT_EQ(decodeSnapshot(document.dump()).at(0).autoDiscovery(), std::nullopt);
}

TEST(SnapshotJsonTest, WritesAProxysAuthenticationOnlyWhenKnownAndAnOlderFileReadsItAsUnknown) {
  const ProxySnapshot base = wifi();
  const ProxySnapshot record(base.name(), ProxyValues(true, "proxy.example", 8080, true),
                             ProxyValues(false, "", 0, false), base.socks(), base.bypass());
  const std::string text = encodeSnapshot({record});
  EXPECT_NE(text.find(R"("web":{"enabled":true,"server":"proxy.example","port":8080,)"
                      R"("authenticated":true})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("secure":{"enabled":false,"server":"","port":0,"authenticated":false})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("socks":{"enabled":true,"server":"socks.example","port":1080})"),
            std::string::npos)
      << text;
  EXPECT_EQ(decodeSnapshot(text), Snapshot{record});

  json older = json::parse(text);
  older[0]["web"].erase("authenticated");
  older[0]["secure"].erase("authenticated");
  const Snapshot read = decodeSnapshot(older.dump());
  EXPECT_EQ(read[0].web().authenticated(), std::nullopt);
  EXPECT_EQ(read[0].secure().authenticated(), std::nullopt);
  EXPECT_EQ(read[0].web().server(), "proxy.example");
}

TEST(SnapshotJsonTest, WritesExactlyWhatTheJsonLibraryWritesFromATree) {
  // Every ASCII character, control characters included, alone and in a text.
  std::vector<std::string> texts = {"",
                                    "Wi-Fi",
                                    "prøxy.example",
                                    "\xF0\x9D\x94\xB8 \xE2\x80\xA8",
                                    std::string("nul\0inside", 10),
                                    "\x7F",
                                    "a/b"};
  std::string all;
  for (int c = 0; c < 0x80; ++c) {
    texts.emplace_back(1, static_cast<char>(c));
    all.push_back(static_cast<char>(c));
  }
  texts.push_back(all);
  Snapshot snapshot;
  const std::int64_t ports[] = {0, 1, -1, 65535, kMin, kMax};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    snapshot.emplace_back(
        t, ProxyValues(i % 2 == 0, t, ports[i % 6]), ProxyValues(false, "", ports[(i + 1) % 6]),
        ProxyValues(true, t + t, ports[(i + 2) % 6]), std::vector<std::string>(i % 3, t),
        i % 3 == 0 ? std::nullopt : std::optional<bool>(i % 3 == 1),
        i % 4 == 0 ? std::nullopt : std::optional<bool>(i % 4 == 1));
    EXPECT_EQ(encodeSnapshot({snapshot.back()}), testing::referenceEncoding({snapshot.back()}))
        << json(t).dump();
  }
  EXPECT_EQ(encodeSnapshot(snapshot), testing::referenceEncoding(snapshot));
}

TEST(SnapshotJsonTest, PiecesMakeUpTheSameBytes) {
  for (const std::size_t domains : {0, 1, 200, 2000}) {
    Snapshot snapshot(3, wifi());
    snapshot.emplace_back("Big", ProxyValues(true, "x", 1), ProxyValues(false, "", 0),
                          ProxyValues(false, "", 0),
                          std::vector<std::string>(domains, std::string(250, 'd')));
    const std::string whole = encodeSnapshot(snapshot);
    std::string joined;
    std::vector<std::size_t> sizes;
    encodeSnapshot(snapshot, [&](std::string_view piece) {
      joined.append(piece);
      sizes.push_back(piece.size());
    });
    EXPECT_EQ(joined, whole) << domains;
    EXPECT_EQ(encodedSize(snapshot), whole.size());
    // About 32 KiB each: never less but for the last, never a token more.
    ASSERT_FALSE(sizes.empty());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_LE(sizes[i], 32u * 1024 + 256) << i;
      if (i + 1 < sizes.size()) {
        EXPECT_GE(sizes[i], 32u * 1024) << i;
      }
    }
  }
}

TEST(SnapshotJsonTest, RefusesToWriteTextsThatAreNotUtf8) {
  for (const std::string bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    for (const auto& snapshot :
         {Snapshot{ProxySnapshot(bad, ProxyValues(false, "", 0), ProxyValues(false, "", 0),
                                 ProxyValues(false, "", 0), {})},
          Snapshot{ProxySnapshot("ok", ProxyValues(false, "", 0), ProxyValues(false, bad, 0),
                                 ProxyValues(false, "", 0), {"fine", bad})}}) {
      EXPECT_THROW(encodeSnapshot(snapshot), SnapshotFormatError);
      EXPECT_THROW(encodedSize(snapshot), SnapshotFormatError);
      bool handed = false;
      EXPECT_THROW(encodeSnapshot(snapshot, [&](std::string_view) { handed = true; }),
                   SnapshotFormatError);
      EXPECT_FALSE(handed) << "nothing is handed over before the refusal";
      EXPECT_THROW(testing::referenceEncoding(snapshot), json::type_error);
    }
  }
}

TEST(SnapshotJsonTest, RoundTrips) {
  const Snapshot snapshot = {
      wifi(),
      ProxySnapshot("Wi\xE2\x80\x91"
                    "Fi (B\xC3\xBCro) \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
                    ProxyValues(true, "\xE4\xBB\xA3\xE7\x90\x86.example", 8080),
                    ProxyValues(false, "quote \" and backslash \\", -1),
                    ProxyValues(true, "", kMax), {}),
      ProxySnapshot("e\xCC\x81 and \xC3\xA9 stay apart", ProxyValues(false, "", kMin),
                    ProxyValues(false, "tab\there\nnewline \xE2\x80\xA8 / slash", 65535),
                    ProxyValues(false, std::string("nul\0inside", 10), 65536),
                    {"", " padded ", "\\\\share", "\"quoted\"", "\x01\x1F\x7F"}),
      ProxySnapshot("", ProxyValues(false, "", 0), ProxyValues(false, "", 0),
                    ProxyValues(false, "", 0), {"only"}, true, false),
      withAuto(false, true),
  };
  const std::string bytes = encodeSnapshot(snapshot);
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(decodeSnapshot(bytes), snapshot);
  EXPECT_EQ(decodeSnapshot("[]"), Snapshot{});
}

TEST(SnapshotJsonTest, ReadsAnyLayoutAndDropsUnknownMembers) {
  const std::string text = R"(
    [ {
      "bypass" : [ "*.local", "169.254/16" ],
      "socks"  : { "port": 1080, "server": "socks.example", "enabled": true, "user": "x" },
      "secure" : { "server": "", "enabled": false, "port": 0 },
      "comment": { "anything": [ 1, null ] },
      "web"    : { "enabled": true, "Port": "ignored", "server": "127.0.0.1", "port": 7890 },
      "Name"   : "not the name",
      "name"   : "Wi-Fi"
    } ]
  )";
  const Snapshot snapshot = decodeSnapshot(text);
  EXPECT_EQ(snapshot, Snapshot{wifi()});
  // The next write forgets what was not understood.
  EXPECT_EQ(encodeSnapshot(snapshot), encodeSnapshot({wifi()}));
}

// As in a JSON object of the library's, the last of two members of one name
// holds, whatever the first was; it is read afresh, not merged (the later
// "web" without a port).
TEST(SnapshotJsonTest, TheLaterOfTwoMembersOfOneNameHolds) {
  const std::string good = encodeSnapshot({wifi()});
  const std::string members = good.substr(2, good.size() - 4);  // inside the record's braces
  for (const std::string& earlier :
       {std::string(R"("name":5,)"), std::string(R"("web":"127.0.0.1:7890",)"),
        std::string(R"("web":{"enabled":1,"server":[],"port":0.5},)"),
        std::string(R"("bypass":[1,{"x":[]}],)"), std::string(R"("name":{"name":"x"},)")}) {
    const std::string text = "[{" + earlier + members + "}]";
    EXPECT_EQ(decodeSnapshot(text), Snapshot{wifi()}) << text;
  }
  for (const std::string& later :
       {std::string(R"(,"name":5)"), std::string(R"(,"web":"127.0.0.1:7890")"),
        std::string(R"(,"web":{"enabled":true,"server":"127.0.0.1"})"),
        std::string(R"(,"bypass":["a",2])"), std::string(R"(,"autoProxy":null)")}) {
    const std::string text = "[{" + members + later + "}]";
    EXPECT_THROW(decodeSnapshot(text), std::exception) << text;
  }
}

TEST(SnapshotJsonTest, ReadsTheWholeSigned64BitPortRange) {
  for (const std::int64_t port : {kMin, std::int64_t{-1}, std::int64_t{0}, kMax}) {
    json document = json::parse(encodeSnapshot({wifi()}));
    document[0]["web"]["port"] = port;
    EXPECT_EQ(decodeSnapshot(document.dump()).at(0).web().port(), port) << port;
  }
}

struct Refusal {
  std::string what;
  std::function<void(json&)> change;
};

// One good element followed by the element under test, so that a refusal also
// shows that the good element is not handed back alone.
std::string documentWith(const std::function<void(json&)>& change) {
  json document = json::parse(encodeSnapshot({wifi(), wifi()}));
  change(document[1]);
  return document.dump();
}

TEST(SnapshotJsonTest, RefusesEveryBrokenRule) {
  std::vector<Refusal> refusals = {
      {"element is a string", [](json& e) { e = "Wi-Fi"; }},
      {"element is null", [](json& e) { e = nullptr; }},
      {"element is an array", [](json& e) { e = json::array({e}); }},
      {"element is a number", [](json& e) { e = 1; }},
      {"name differs in case",
       [](json& e) {
         e["Name"] = e["name"];
         e.erase("name");
       }},
      {"name with a blank",
       [](json& e) {
         e[" name"] = e["name"];
         e.erase("name");
       }},
      {"enabled differs in case",
       [](json& e) {
         e["web"]["Enabled"] = true;
         e["web"].erase("enabled");
       }},
      {"name is a number", [](json& e) { e["name"] = 5; }},
      {"name is an array", [](json& e) { e["name"] = json::array({"Wi-Fi"}); }},
      {"name is an object", [](json& e) { e["name"] = json::object(); }},
      {"bypass is a string", [](json& e) { e["bypass"] = "*.local"; }},
      {"bypass is an object", [](json& e) { e["bypass"] = json::object(); }},
      {"bypass entry is a number", [](json& e) { e["bypass"].push_back(1); }},
      {"bypass entry is null", [](json& e) { e["bypass"][0] = nullptr; }},
      {"bypass entry is an array", [](json& e) { e["bypass"][1] = json::array(); }},
      {"web is a string", [](json& e) { e["web"] = "127.0.0.1:7890"; }},
      {"secure is an array", [](json& e) { e["secure"] = json::array(); }},
      {"socks is a number", [](json& e) { e["socks"] = 0; }},
      {"enabled is 1", [](json& e) { e["web"]["enabled"] = 1; }},
      {"enabled is 0", [](json& e) { e["secure"]["enabled"] = 0; }},
      {"enabled is a string", [](json& e) { e["socks"]["enabled"] = "true"; }},
      {"enabled is yes", [](json& e) { e["web"]["enabled"] = "Yes"; }},
      {"server is a number", [](json& e) { e["web"]["server"] = 127; }},
      {"server is false", [](json& e) { e["secure"]["server"] = false; }},
      {"server is an array", [](json& e) { e["socks"]["server"] = json::array({"h"}); }},
      {"port is a string of digits", [](json& e) { e["web"]["port"] = "7890"; }},
      {"port is a fraction", [](json& e) { e["web"]["port"] = 7890.5; }},
      {"port is a whole float", [](json& e) { e["secure"]["port"] = 80.0; }},
      {"port is true", [](json& e) { e["socks"]["port"] = true; }},
      {"port is an array", [](json& e) { e["web"]["port"] = json::array({80}); }},
      {"port is an object", [](json& e) { e["web"]["port"] = json::object(); }},
      {"port is 2^63", [](json& e) { e["web"]["port"] = std::uint64_t{1} << 63; }},
      {"port is 2^64-1", [](json& e) { e["web"]["port"] = ~std::uint64_t{0}; }},
  };
  for (const char* member : {"name", "web", "secure", "socks", "bypass"}) {
    refusals.push_back({std::string(member) + " missing", [member](json& e) { e.erase(member); }});
    refusals.push_back({std::string(member) + " null", [member](json& e) { e[member] = nullptr; }});
  }
  // The optional members, when present, are booleans like "enabled".
  for (const char* member : {"autoProxy", "autoDiscovery"}) {
    const std::string name(member);
    refusals.push_back({name + " null", [member](json& e) { e[member] = nullptr; }});
    refusals.push_back({name + " is 1", [member](json& e) { e[member] = 1; }});
    refusals.push_back({name + " is a string", [member](json& e) { e[member] = "true"; }});
    refusals.push_back({name + " is On", [member](json& e) { e[member] = "On"; }});
    refusals.push_back({name + " is an object", [member](json& e) { e[member] = json::object(); }});
  }
  for (const char* kind : {"web", "secure", "socks"}) {
    for (const json& value : {json(nullptr), json(1), json("true"), json::array()}) {
      refusals.push_back({std::string(kind) + ".authenticated is " + value.dump(),
                          [=](json& e) { e[kind]["authenticated"] = value; }});
    }
    for (const char* member : {"enabled", "server", "port"}) {
      const std::string what = std::string(kind) + "." + member;
      refusals.push_back({what + " missing", [=](json& e) { e[kind].erase(member); }});
      refusals.push_back({what + " null", [=](json& e) { e[kind][member] = nullptr; }});
    }
  }
  // Unchanged, the document reads: each refusal below is down to its change alone.
  ASSERT_EQ(decodeSnapshot(documentWith([](json&) {})).size(), 2u);
  for (const auto& refusal : refusals) {
    const std::string text = documentWith(refusal.change);
    EXPECT_THROW(decodeSnapshot(text), std::exception) << refusal.what << ": " << text;
  }
}

// A one-element document written out by hand, for what a json value cannot
// hold: numbers in other notations and bytes that are not UTF-8.
std::string handWritten(const std::string& name, const std::string& port) {
  return R"([{"name":")" + name + R"(","web":{"enabled":true,"server":"","port":)" + port +
         R"(},"secure":{"enabled":true,"server":"","port":0},)"
         R"("socks":{"enabled":true,"server":"","port":0},"bypass":[]}])";
}

TEST(SnapshotJsonTest, RefusesDocumentsThatAreNotASnapshotList) {
  const std::string good = encodeSnapshot({wifi()});
  const std::string element = good.substr(1, good.size() - 2);
  ASSERT_EQ(decodeSnapshot(handWritten("Wi-Fi", "100")).at(0).web().port(), 100);
  const std::pair<const char*, std::string> cases[] = {
      {"empty input", ""},
      {"only blanks", " \n"},
      {"cut short", "[" + element},
      {"trailing garbage", good + "x"},
      {"two documents", "[][]"},
      {"trailing comma", "[" + element + ",]"},
      {"top-level object with every member", element},
      {"top-level empty object", "{}"},
      {"top-level null", "null"},
      {"top-level string", "\"[]\""},
      {"top-level number", "0"},
      {"port with an exponent", handWritten("Wi-Fi", "1e2")},
      {"port with a fraction part", handWritten("Wi-Fi", "100.0")},
      {"port below the signed range", handWritten("Wi-Fi", "-9223372036854775809")},
      {"port above the signed range", handWritten("Wi-Fi", "9223372036854775808")},
      {"port beyond the unsigned range", handWritten("Wi-Fi", "18446744073709551616")},
      {"port in quotes", handWritten("Wi-Fi", "\"100\"")},
      {"invalid UTF-8 in a name", handWritten("\xFF", "100")},
      {"lone surrogate escape in a name", handWritten(R"(\ud800)", "100")},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_THROW(decodeSnapshot(text), std::exception) << what << ": " << text;
  }
}

}  // namespace
}  // namespace corvane
