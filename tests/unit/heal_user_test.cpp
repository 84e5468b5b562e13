/*
 * Checks how userText renders an account name, escaping control and direction-override characters
 * and leaving out a null name.
 */
#include <gtest/gtest.h>

#include "heal.h"

namespace corvane::proxyctl {
namespace {

TEST(HealUserText, EscapesTheAccountNameForTheTerminal) {
  EXPECT_EQ(userText(502, "bob"), "user ID 502 (bob)");
  EXPECT_EQ(userText(502, "b\x1b]0;x\x07ob"), "user ID 502 (b\\x1B]0;x\\x07ob)");
  // Split so that \xae does not absorb the e of evil.
  EXPECT_EQ(userText(502,
                     "\xe2\x80\xae"
                     "evil"),
            "user ID 502 (\\u{202E}evil)");
  EXPECT_EQ(userText(502, nullptr), "user ID 502");
}

}  // namespace
}  // namespace corvane::proxyctl
