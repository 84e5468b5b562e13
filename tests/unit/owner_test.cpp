#include "common/owner.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace corvane {
namespace {

struct OwnerCase {
  std::string text;
  std::optional<std::uint32_t> expected;

  // Names the case by its text, with anything unprintable as a hex escape.
  friend void PrintTo(const OwnerCase& c, std::ostream* out) {
    *out << "owner text '";
    for (const unsigned char byte : c.text) {
      if (byte >= 0x21 && byte < 0x7f) {
        *out << byte;
      } else {
        static const char kHex[] = "0123456789abcdef";
        *out << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
      }
    }
    *out << "'";
  }
};

class OwnerParsing : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerParsing, ReadsOnlyPlainDecimalIdsInRange) {
  EXPECT_EQ(parseOwner(GetParam().text), GetParam().expected)
      << "owner text '" << GetParam().text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnerParsing,
    ::testing::Values(
        OwnerCase{"501", 501u}, OwnerCase{"+501", 501u}, OwnerCase{"000501", 501u},
        OwnerCase{"0", 0u}, OwnerCase{"-0", 0u}, OwnerCase{"-000", 0u},
        OwnerCase{"4294967295", 4294967295u}, OwnerCase{"04294967295", 4294967295u},
        OwnerCase{"4294967296", std::nullopt}, OwnerCase{"99999999999999999999", std::nullopt},
        OwnerCase{"-1", std::nullopt}, OwnerCase{"-01", std::nullopt}, OwnerCase{"", std::nullopt},
        OwnerCase{"+", std::nullopt}, OwnerCase{"-", std::nullopt}, OwnerCase{"+-5", std::nullopt},
        OwnerCase{"++5", std::nullopt}, OwnerCase{" 501", std::nullopt},
        OwnerCase{"501 ", std::nullopt}, OwnerCase{"0x1f5", std::nullopt},
        OwnerCase{"5O1", std::nullopt}, OwnerCase{"5_01", std::nullopt},
        OwnerCase{"501\n", std::nullopt},
        OwnerCase{std::string("50\0"
                              "1",
                              4),
                  std::nullopt},
        OwnerCase{"\xd9\xa5", std::nullopt}, OwnerCase{"+000501", 501u},
        OwnerCase{"5e2", std::nullopt}, OwnerCase{"501.0", std::nullopt},
        // Fullwidth digits five, zero, one.
        OwnerCase{"\xef\xbc\x95\xef\xbc\x90\xef\xbc\x91", std::nullopt},
        OwnerCase{"+-501", std::nullopt}, OwnerCase{"++501", std::nullopt},
        OwnerCase{"-501", std::nullopt}, OwnerCase{"-0001", std::nullopt}, OwnerCase{"1", 1u},
        // 2^32 + 501 and 2^64 + 501: a parse that wraps would give 501.
        OwnerCase{"4294967797", std::nullopt}, OwnerCase{"18446744073709552117", std::nullopt},
        OwnerCase{"000004294967296", std::nullopt}));

}  // namespace
}  // namespace corvane
