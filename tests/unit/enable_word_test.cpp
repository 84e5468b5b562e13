#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/protocol.h"

namespace corvane::protocol {
namespace {

struct WordCase {
  const char* what;
  std::string request;
  std::optional<EnableRequest> read;
};

TEST(EnableWord, ReadsEnableAloneOrWithOnePort) {
  const std::optional<EnableRequest> refused;
  const WordCase cases[] = {
      {"alone", "enable", EnableRequest{}},
      {"a port", "enable 7890", EnableRequest{7890}},
      {"the lowest", "enable 1", EnableRequest{1}},
      {"the highest", "enable 65535", EnableRequest{65535}},
      {"the default named", "enable 7897", EnableRequest{7897}},
      {"zero", "enable 0", refused},
      {"above the range", "enable 65536", refused},
      {"six digits", "enable 100000", refused},
      {"a leading zero", "enable 07890", refused},
      {"a plus sign", "enable +7890", refused},
      {"a minus sign", "enable -1", refused},
      {"two blanks", "enable  7890", refused},
      {"a tab", "enable\t7890", refused},
      {"no blank", "enable7890", refused},
      {"a blank and nothing", "enable ", refused},
      {"a word", "enable now", refused},
      {"hexadecimal", "enable 0x1ed2", refused},
      {"a second port", "enable 7890 7891", refused},
      {"a trailing letter", "enable 7890a", refused},
      {"host and port", "enable 127.0.0.1:7890", refused},
      {"fullwidth digits", "enable \xEF\xBC\x97\xEF\xBC\x98", refused},
      {"upper case", "ENABLE 7890", refused},
      {"capitalised", "Enable", refused},
      {"another word", "status", refused},
      {"empty", "", refused},
      {"33 bytes", "enable 7890" + std::string(22, ' '), refused},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEnable(c.request), c.read) << c.what;
}

// The whole request is bounded before it is read: a request of exactly the
// bound is read, one byte more is not, whatever it holds.
TEST(EnableWord, TheBoundIsThirtyTwoBytes) {
  const std::string atBound = "enable 7890" + std::string(kMaxRequestBytes - 11, ' ');
  ASSERT_EQ(atBound.size(), kMaxRequestBytes);
  // Blanks inside are no port: what the daemon reads is trimmed first.
  EXPECT_EQ(parseEnable(atBound), std::nullopt);
  EXPECT_EQ(parseEnable(atBound + "1"), std::nullopt);
}

TEST(EnableWord, TheClientsWordReadsBack) {
  EXPECT_EQ(enableWord(std::nullopt), "enable");
  EXPECT_EQ(enableWord(7890), "enable 7890");
  for (const std::uint16_t port : {1, 7897, 65535})
    EXPECT_EQ(parseEnable(enableWord(port)), EnableRequest{port});
}

TEST(TargetLine, ReadsBackWhatTheDaemonWrites) {
  const Target targets[] = {
      {7890, 7897, false, {"localhost", "127.0.0.1", "*.local"}},
      {65535, 1, true, {"*.corp.example", "10.0.0.0/8", "\xC3\xBCn\xC3\xAF.example", "a=b"}},
  };
  for (const auto& target : targets) EXPECT_EQ(parseTargetLine(targetLine(target)), target);
  EXPECT_EQ(targetLine(targets[0]),
            "port=7890 default=7897 keep-own-bypass=no bypass=localhost,127.0.0.1,*.local");
  for (const char* line :
       {"", "port=7890", "port=0 default=7897 keep-own-bypass=no bypass=a",
        "port=7890 default=7897 keep-own-bypass=maybe bypass=a",
        "port=7890 default=7897 keep-own-bypass=no bypass=a,,b",
        "port=7890 default=7897 keep-own-bypass=no bypass=a,", "ERR_invalid_action"}) {
    EXPECT_EQ(parseTargetLine(line), std::nullopt) << line;
  }
}

}  // namespace
}  // namespace corvane::protocol
