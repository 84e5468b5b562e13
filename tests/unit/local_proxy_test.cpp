/*
 * Follows a bypass list from its comma-separated text to the commands that write it.
 * parseBypassList yields entries or a problem, bypassWhileOn joins the entries with those a
 * service already had, and activationRunsOf puts the joined list into the last command of the
 * switch. restorationRunsOf works from the saved record alone. optionsLine turns the settings back
 * into text whose list part the parser accepts.
 */
#include "switching/local_proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/records.h"
#include "switching/commands.h"

namespace corvane {
namespace {

using List = std::vector<std::string>;

// An empty problem means the list is accepted. For a refused list the entries are expected to be
// empty too, so nothing of a partly good list gets through.
struct ListCase {
  const char* what;
  std::string list;
  List entries;         // when good
  std::string problem;  // when refused
};

TEST(BypassList, ReadsAGoodListAndSaysWhyABadOneIsRefused) {
  std::string many;
  // Gives "1.example,2.example" and so on up to "64.example", without a leading comma, which would
  // count as an empty first entry. Appending ",x" then makes exactly one entry too many.
  for (int i = 1; i <= 64; ++i) many += (i == 1 ? "" : ",") + std::to_string(i) + ".example";
  const std::string longest(255, 'a');
  // Positions in the messages count from 1, and a comma always opens another entry: "a,b," has an
  // empty third one, and an empty text has an empty first one. The no-break space literal is split
  // before b because b is a hex digit and would otherwise be read as part of the escape.
  const ListCase cases[] = {
      {"one entry", "localhost", {"localhost"}, ""},
      {"the recommended list",
       "localhost,127.0.0.1,::1,*.local,169.254/16,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16",
       {"localhost", "127.0.0.1", "::1", "*.local", "169.254/16", "10.0.0.0/8", "172.16.0.0/12",
        "192.168.0.0/16"},
       ""},
      {"non-ASCII", "b\xC3\xBCro.example", {"b\xC3\xBCro.example"}, ""},
      {"255 bytes", longest, {longest}, ""},
      {"256 bytes", longest + "a", {}, "entry 1 of the bypass list is longer than 255 bytes"},
      {"empty", "", {}, "entry 1 of the bypass list is empty"},
      {"an empty entry", "a,,b", {}, "entry 2 of the bypass list is empty"},
      {"a trailing comma", "a,b,", {}, "entry 3 of the bypass list is empty"},
      {"a blank", "a, b", {}, "entry 2 of the bypass list holds a blank or a control character"},
      {"a no-break space",
       "a\xC2\xA0"
       "b",
       {},
       "entry 1 of the bypass list holds a blank or a control character"},
      {"a tab", "a\tb", {}, "entry 1 of the bypass list holds a blank or a control character"},
      {"a line feed", "a\n", {}, "entry 1 of the bypass list holds a blank or a control character"},
      {"DEL", "a\x7F", {}, "entry 1 of the bypass list holds a blank or a control character"},
      {"a C1 control",
       "a\xC2\x85",
       {},
       "entry 1 of the bypass list holds a blank or a control character"},
      {"invalid UTF-8", "a,\xFF", {}, "entry 2 of the bypass list is not valid UTF-8"},
      {"a duplicate", "a,b,a", {}, "entry 3 of the bypass list, a, is there twice"},
      {"64 entries", many, {}, ""},
      {"65 entries", many + ",x", {}, "the bypass list has more than 64 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BypassList parsed = parseBypassList(c.list);
    EXPECT_EQ(parsed.problem, c.problem);
    // The row for 64 entries leaves its expected entries empty, so it is checked by count instead,
    // which also ties the limit in the message to kMaxListEntries.
    if (c.problem.empty() && std::string(c.what) == "64 entries") {
      EXPECT_EQ(parsed.entries.size(), kMaxListEntries);
    } else {
      EXPECT_EQ(parsed.entries, c.entries);
    }
  }
}

struct MergeCase {
  const char* what;
  List list;
  List own;
  bool keepOwn;
  List whileOn;
};

TEST(BypassWhileOn, TheListThenTheServicesOwnEntriesNotAlreadyInIt) {
  // With keepOwn set, these 128 entries plus "localhost" must come out as 129: the limit of 64 on
  // a parsed list does not cut the merged one.
  List full;
  for (int i = 0; i < 128; ++i) full.push_back("own" + std::to_string(i) + ".example");
  List fullAfter = {"localhost"};
  fullAfter.insert(fullAfter.end(), full.begin(), full.end());
  // Entries are matched byte for byte, so "*.LOCAL" and "*.local " with its trailing blank both
  // survive beside "*.local". Where an entry is in both lists, the position in the configured list
  // wins.
  const MergeCase cases[] = {
      {"the list alone",
       {"localhost", "*.local"},
       {"*.corp.example"},
       false,
       {"localhost", "*.local"}},
      {"own entries follow in their order",
       {"localhost", "127.0.0.1", "*.local"},
       {"*.corp.example", "10.0.0.0/8"},
       true,
       {"localhost", "127.0.0.1", "*.local", "*.corp.example", "10.0.0.0/8"}},
      {"an entry the list holds is dropped",
       {"localhost", "*.local"},
       {"*.local", "z.example", "localhost"},
       true,
       {"localhost", "*.local", "z.example"}},
      {"compared exactly",
       {"*.local"},
       {"*.LOCAL", "*.local "},
       true,
       {"*.local", "*.LOCAL", "*.local "}},
      {"an empty own list", {"localhost"}, {}, true, {"localhost"}},
      {"a full own list", {"localhost"}, full, true, fullAfter},
  };
  for (const auto& c : cases) {
    const LocalProxy local{7890, c.list, c.keepOwn};
    EXPECT_EQ(bypassWhileOn(local, c.own), c.whileOn) << c.what;
  }
}

TEST(OptionsLine, SpellsOutEveryOptionAndReadsBack) {
  // Default settings still print their port and list, while the flag for keeping own entries
  // appears only when it is set.
  EXPECT_EQ(optionsLine({}), "--port 7897 --bypass localhost,127.0.0.1,*.local");
  const LocalProxy local{7890, {"localhost", "10.0.0.0/8"}, true};
  EXPECT_EQ(optionsLine(local), "--port 7890 --bypass localhost,10.0.0.0/8 --keep-own-bypass");
  EXPECT_EQ(parseBypassList("localhost,10.0.0.0/8").entries, local.bypass);
}

TEST(BypassWhileOn, TheSwitchWritesThePortAndTheMergedList) {
  const ProxyValues none(false, "", 0);
  const ProxySnapshot record("Wi-Fi", none, none, none, {"*.corp.example", "10.0.0.0/8"});
  const LocalProxy local{7890, {"localhost", "10.0.0.0/8"}, true};
  // For each kind the address is written before the state is turned on, and the bypass domains
  // come last. The comparison covers the order of the runs as well as their arguments.
  const std::vector<ToolArgs> expected = {
      {"-setwebproxy", "Wi-Fi", "127.0.0.1", "7890"},
      {"-setwebproxystate", "Wi-Fi", "on"},
      {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "7890"},
      {"-setsecurewebproxystate", "Wi-Fi", "on"},
      {"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "7890"},
      {"-setsocksfirewallproxystate", "Wi-Fi", "on"},
      {"-setproxybypassdomains", "Wi-Fi", "localhost", "10.0.0.0/8", "*.corp.example"},
  };
  EXPECT_EQ(activationRunsOf(record, local), expected);
  // Restoring writes back the saved list alone, whatever was written while on.
  EXPECT_EQ(restorationRunsOf(record).back(),
            (ToolArgs{"-setproxybypassdomains", "Wi-Fi", "*.corp.example", "10.0.0.0/8"}));
}

}  // namespace
}  // namespace corvane
