#include "switching/limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/failure.h"

namespace corvane {
namespace {

using Names = std::vector<std::string>;

// Texts of a given number of user-perceived characters, each built differently
// so that counting bytes or code points instead gives another answer.
std::string repeated(const std::string& unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}
const std::string kAscii = "a";
const std::string kTwoByte = "\xC3\xA9";                       // é, precomposed
const std::string kCombined = "e\xCC\x81";                     // e + combining acute
const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators
const std::string kCharacterUnits[] = {kAscii, kTwoByte, kCombined, kFlag};

// A record that passes every limit; tests change one field at a time.
struct Record {
  std::string name = "Wi-Fi";
  ProxyValues web{false, "", 0};
  ProxyValues secure{false, "", 0};
  ProxyValues socks{false, "", 0};
  std::vector<std::string> bypass{"*.local", "169.254/16"};

  ProxySnapshot build() const { return ProxySnapshot(name, web, secure, socks, bypass); }
};

Snapshot snapshotOf(const std::vector<Record>& records) {
  Snapshot snapshot;
  for (const Record& r : records) snapshot.push_back(r.build());
  return snapshot;
}

const Names kLive = {"USB 10/100/1000 LAN", "Wi-Fi", "Thunderbolt Bridge"};

// The three proxy kinds, so every value limit is tried on each.
ProxyValues Record::*const kKinds[] = {&Record::web, &Record::secure, &Record::socks};
const char* const kKindNames[] = {"web", "secure", "socks"};

TEST(LimitsTest, ValidSnapshotPasses) {
  Record full;
  full.web = ProxyValues(true, "proxy.example.com", 8080);
  full.secure = ProxyValues(false, "Secure.Example.com", 443);
  full.socks = ProxyValues(true, "fe80::1", 1080);
  EXPECT_NO_THROW(checkSnapshot(snapshotOf({full}), kLive));
  Record other;
  other.name = "Thunderbolt Bridge";
  // Live services without a record pass unnoticed.
  EXPECT_NO_THROW(checkSnapshot(snapshotOf({other, full}), kLive));
}

TEST(LimitsTest, RecordCount) {
  Names live;
  std::vector<Record> records;
  for (int i = 0; i < 33; ++i) {
    live.push_back("Service " + std::to_string(i));
    records.push_back(Record{.name = live.back()});
  }
  EXPECT_THROW(checkSnapshot(snapshotOf(records), live), HelperFailure);
  records.pop_back();
  EXPECT_NO_THROW(checkSnapshot(snapshotOf(records), live));
  records.resize(1);
  EXPECT_NO_THROW(checkSnapshot(snapshotOf(records), live));
  EXPECT_THROW(checkSnapshot(Snapshot{}, live), HelperFailure);
}

TEST(LimitsTest, DuplicateLiveNamesPass) {
  EXPECT_NO_THROW(checkSnapshot(snapshotOf({Record{}, Record{}}), kLive));
  // ...but still count towards the record limit.
  EXPECT_NO_THROW(checkSnapshot(snapshotOf(std::vector<Record>(32)), kLive));
  EXPECT_THROW(checkSnapshot(snapshotOf(std::vector<Record>(33)), kLive), HelperFailure);
}

TEST(LimitsTest, NameMustBeLive) {
  const struct {
    const char* label;
    std::string name;
  } cases[] = {
      {"removed service", "Bluetooth PAN"},    {"renamed service", "WiFi"},
      {"other letter case", "wi-fi"},          {"trailing blank", "Wi-Fi "},
      {"leading NBSP", "\xC2\xA0Wi-Fi"},       {"disabled mark kept", "*Wi-Fi"},
      {"prefix of a live name", "USB 10/100"}, {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(checkSnapshot(snapshotOf({Record{.name = c.name}}), kLive), HelperFailure);
    // One stale record fails the whole snapshot, wherever it stands.
    EXPECT_THROW(checkSnapshot(snapshotOf({Record{}, Record{.name = c.name}}), kLive),
                 HelperFailure);
    // The second look of a restoration judges liveness alike.
    EXPECT_THROW(checkStillLive(snapshotOf({Record{}, Record{.name = c.name}}), kLive),
                 HelperFailure);
  }
  EXPECT_NO_THROW(
      checkStillLive(snapshotOf({Record{}, Record{.name = "Thunderbolt Bridge"}}), kLive));
}

TEST(LimitsTest, CanonicallyEquivalentNamesAreEqual) {
  const struct {
    const char* label;
    std::string live;
    std::string recorded;
  } cases[] = {
      {"NFC live, NFD record", "Caf\xC3\xA9", "Cafe\xCC\x81"},
      {"NFD live, NFC record", "Cafe\xCC\x81", "Caf\xC3\xA9"},
      {"combining marks in another order", "a\xCC\xA3\xCC\x87", "a\xCC\x87\xCC\xA3"},
      {"Hangul jamo and syllable", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},
      {"Angstrom sign and A with ring", "\xE2\x84\xAB", "\xC3\x85"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NO_THROW(checkSnapshot(snapshotOf({Record{.name = c.recorded}}), {"Wi-Fi", c.live}));
    EXPECT_NO_THROW(checkStillLive(snapshotOf({Record{.name = c.recorded}}), {"Wi-Fi", c.live}));
  }
}

TEST(LimitsTest, CompatibilityEquivalentNamesDiffer) {
  // Only canonical equivalence joins spellings; these merely look alike.
  const struct {
    const char* label;
    std::string live;
    std::string recorded;
  } cases[] = {
      {"ligature", "Office",
       "O\xEF\xAC\x83"
       "ce"},
      {"fullwidth letters", "Wi-Fi", "\xEF\xBC\xB7i-Fi"},
      {"superscript digit", "VPN 2", "VPN \xC2\xB2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(checkSnapshot(snapshotOf({Record{.name = c.recorded}}), {c.live}), HelperFailure);
  }
}

// Every text the limits count: each puts `text` into an otherwise valid
// record, the bypass entry last so that the whole list is seen to be checked.
struct TextField {
  const char* label;
  void (*put)(Record& record, const std::string& text);
};
const TextField kTextFields[] = {
    {"name", [](Record& r, const std::string& text) { r.name = text; }},
    {"bypass entry",
     [](Record& r, const std::string& text) {
       r.bypass = {"*.local", "169.254/16", text};
     }},
    {"web server",
     [](Record& r, const std::string& text) {
       r.web = {false, text, 8080};
     }},
    {"secure server",
     [](Record& r, const std::string& text) {
       r.secure = {false, text, 8080};
     }},
    {"socks server",
     [](Record& r, const std::string& text) {
       r.socks = {false, text, 8080};
     }},
};

// The record's own name is live, so only the text's length decides.
void checkWithNameLive(const Record& record) {
  Names live = kLive;
  live.push_back(record.name);
  checkSnapshot(snapshotOf({record}), live);
}

TEST(LimitsTest, EveryTextFits255CharactersAnd256DoNot) {
  for (const TextField& field : kTextFields) {
    for (const std::string& unit : kCharacterUnits) {
      SCOPED_TRACE(std::string(field.label) + " of " + ::testing::PrintToString(unit));
      Record record;
      field.put(record, repeated(unit, 255));
      EXPECT_NO_THROW(checkWithNameLive(record));
      field.put(record, repeated(unit, 256));
      EXPECT_THROW(checkWithNameLive(record), HelperFailure);
    }
  }
  // 257 bytes, 256 code points, but 255 characters.
  const std::string accented = repeated("a", 254) + "a\xCC\x81";
  EXPECT_NO_THROW(checkWithNameLive(Record{.name = accented}));
}

TEST(LimitsTest, BypassEntryCount) {
  Record record;
  record.bypass.assign(128, "example.com");
  EXPECT_NO_THROW(checkSnapshot(snapshotOf({record}), kLive));
  record.bypass.push_back("example.com");
  EXPECT_THROW(checkSnapshot(snapshotOf({record}), kLive), HelperFailure);
  record.bypass.clear();
  EXPECT_NO_THROW(checkSnapshot(snapshotOf({record}), kLive));
}

TEST(LimitsTest, EmptyBypassEntriesPass) {
  Record record;
  record.bypass = {"", "", "example.com", ""};
  EXPECT_NO_THROW(checkSnapshot(snapshotOf({record}), kLive));
}

TEST(LimitsTest, PortRangeOnEveryKind) {
  const struct {
    std::int64_t port;
    bool passes;
  } cases[] = {
      {0, true},
      {1, true},
      {65535, true},
      {-1, false},
      {65536, false},
      {std::numeric_limits<std::int64_t>::min(), false},
      {std::numeric_limits<std::int64_t>::max(), false},
      {std::int64_t{1} << 32, false},  // would read as 0 if narrowed to 32 bits
  };
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kKindNames[k]) + " port " + std::to_string(c.port));
      Record record;
      record.*kKinds[k] = ProxyValues(true, "proxy.example.com", c.port);
      if (c.passes) {
        EXPECT_NO_THROW(checkSnapshot(snapshotOf({record}), kLive));
      } else {
        EXPECT_THROW(checkSnapshot(snapshotOf({record}), kLive), HelperFailure);
        // The same fault in a second record fails the snapshot too.
        EXPECT_THROW(checkSnapshot(snapshotOf({Record{}, record}), kLive), HelperFailure);
      }
    }
  }
}

TEST(LimitsTest, EnabledWithoutServerPasses) {
  Record record;
  record.web = ProxyValues(true, "", 0);
  record.secure = ProxyValues(true, "", 8080);
  record.socks = ProxyValues(true, "", 65535);
  EXPECT_NO_THROW(checkSnapshot(snapshotOf({record}), kLive));
}

}  // namespace
}  // namespace corvane
