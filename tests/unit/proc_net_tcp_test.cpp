#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/listeners.h"

// Which rows of Linux's socket tables take connections to 127.0.0.1:7897,
// and whose they are. Addresses are printed word by word in host order, as
// a little-endian kernel prints them.
namespace corvane::platform {
namespace {

const std::string kTcpHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

std::string row(const std::string& local, const std::string& state, const std::string& uid) {
  return "   0: " + local + " 00000000:0000 " + state +
         " 00000000:00000000 00:00000000 00000000 " + uid + "        0 4711 1 0000000000000000 "
         "100 0 0 10 0\n";
}

struct Row {
  const char* name;
  std::string local;
  std::string state;
  std::vector<uid_t> expected;
};

class ProcTable : public ::testing::TestWithParam<Row> {};

TEST_P(ProcTable, FindsTheListenersThatTakeLoopback) {
  const Row& r = GetParam();
  EXPECT_EQ(loopbackListenersInProcTable(kTcpHeading + row(r.local, r.state, "502"), 7897),
            r.expected);
}

// 7897 is 1ED9 in hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcTable,
    ::testing::Values(
        Row{"Loopback", "0100007F:1ED9", "0A", {502}},
        Row{"Wildcard", "00000000:1ED9", "0A", {502}},
        Row{"OtherLoopbackAddress", "0200007F:1ED9", "0A", {}},
        Row{"OtherInterface", "0100A8C0:1ED9", "0A", {}},
        Row{"OtherPort", "0100007F:1ED8", "0A", {}},
        Row{"ConnectedNotListening", "0100007F:1ED9", "01", {}},
        Row{"V6Wildcard", "00000000000000000000000000000000:1ED9", "0A", {502}},
        Row{"V6MappedLoopback", "0000000000000000FFFF00000100007F:1ED9", "0A", {502}},
        Row{"V6MappedWildcard", "0000000000000000FFFF000000000000:1ED9", "0A", {502}},
        Row{"V6Loopback", "00000000000000000000000001000000:1ED9", "0A", {}},
        Row{"Malformed", "0100007F1ED9", "0A", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcTable, ListsEveryListenerWithItsUser) {
  const std::string table = kTcpHeading + row("0100007F:1ED9", "0A", "501") +
                            row("00000000:0016", "0A", "0") + row("00000000:1ED9", "0A", "0") +
                            "garbage line\n" + row("0100007F:1ED9", "0A", "not-a-uid");
  EXPECT_EQ(loopbackListenersInProcTable(table, 7897), (std::vector<uid_t>{501, 0}));
  EXPECT_TRUE(loopbackListenersInProcTable(kTcpHeading, 7897).empty());
  EXPECT_TRUE(loopbackListenersInProcTable("", 7897).empty());
}

}  // namespace
}  // namespace corvane::platform
