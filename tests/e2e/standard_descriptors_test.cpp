// A helper started with some of descriptors 0, 1 and 2 closed must still
// serve, and every tool run must see /dev/null as its standard input, the
// helper's pipe as its standard output and error, and nothing else.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/client.h"
#include "e2e/sandbox.h"
#include "support/standin.h"

namespace corvane::e2e {
namespace {

class ClosedAtStart : public ::testing::TestWithParam<const char*> {};

TEST_P(ClosedAtStart, HelperServesAndToolRunsSeeOnlyTheirOwnStandardDescriptors) {
  Sandbox sandbox;
  sandbox.writeState({{"services", {testing::serviceState("Wi-Fi")}}});
  sandbox.closeAtStart(GetParam());
  ASSERT_TRUE(sandbox.startServing(kOwner));

  EXPECT_EQ(request(sandbox.socketPath(kOwner), kOwner, "enable").reply, "OK\n");
  EXPECT_EQ(request(sandbox.socketPath(kOwner), kOwner, "status").reply, "ON\n");
  EXPECT_EQ(request(sandbox.socketPath(kOwner), kOwner, "restore").reply, "OK\n");

  const auto standard = sandbox.standin().standardDescriptors();
  const auto above = sandbox.standin().openDescriptors();
  ASSERT_FALSE(standard.empty());
  const std::vector<std::string> expected = {"null", "pipe", "pipe"};
  for (std::size_t call = 0; call < standard.size(); ++call) {
    EXPECT_EQ(standard[call], expected) << "call " << call + 1;
    EXPECT_EQ(above[call], std::vector<int>{}) << "call " << call + 1;
  }
  EXPECT_TRUE(sandbox.running());
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedAtStart, ::testing::Values("0", "1", "2", "0 1 2"),
                         [](const auto& info) {
                           std::string name = std::string("Closed_") + info.param;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace corvane::e2e
