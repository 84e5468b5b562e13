#include <gtest/gtest.h>

#include <vector>

#include "watch/endpoint.h"

namespace corvane::watch {
namespace {

using namespace std::chrono_literals;
using Kind = EndpointLook::Kind;

constexpr uid_t kOwner = 501;
constexpr std::uint16_t kPort = 7897;
constexpr auto kGrace = 30s;

EndpointLook holder(std::vector<uid_t> users) {
  return {Kind::holder, std::move(users), {}};
}
const EndpointLook kNobody{Kind::nobody, {}, {}};
const EndpointLook kUnknown{Kind::unknown, {}, "connect timed out"};
// No process accepted the connection; the listener that takes it is `users`'.
EndpointLook unaccepted(std::vector<uid_t> users) {
  return {Kind::unknown, std::move(users), "not accepted within 250 ms"};
}

// A sequence of looks, each at a time after the first, and what each decides.
struct Step {
  Clock::duration at;
  EndpointLook look;
  bool giveBack;
};

struct Row {
  const char* label;
  std::vector<Step> steps;
  const char* reason;  // of the last step's give-back
};

TEST(EndpointWatch, GivesBackOnlyToAStrangerAtOnceOrAfterTheGraceUnserved) {
  const Row rows[] = {
      {"the owner's proxy", {{0s, holder({kOwner}), false}, {60s, holder({kOwner}), false}}, ""},
      {"root's listener", {{0s, holder({0}), false}, {60s, holder({0}), false}}, ""},
      {"a listener shared by root and the owner", {{0s, holder({0, kOwner}), false}}, ""},
      {"a stranger, at the first look",
       {{0s, holder({502}), true}},
       "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501"},
      {"a stranger beside the owner on one socket",
       {{0s, holder({kOwner, 502}), true}},
       "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501"},
      {"nobody, within the grace", {{0s, kNobody, false}, {29s, kNobody, false}}, ""},
      {"nobody, past the grace",
       {{0s, kNobody, false}, {29s, kNobody, false}, {30s, kNobody, true}},
       "nothing has listened at 127.0.0.1:7897 for 30 s"},
      {"a proxy back within the grace starts the grace afresh",
       {{0s, kNobody, false},
        {20s, holder({kOwner}), false},
        {25s, kNobody, false},
        {50s, kNobody, false},
        {55s, kNobody, true}},
       "nothing has listened at 127.0.0.1:7897 for 30 s"},
      {"cannot tell, past the grace",
       {{0s, kUnknown, false}, {31s, kUnknown, true}},
       "who holds 127.0.0.1:7897 could not be told for 31 s (connect timed out)"},
      // Only a named holder ends an unserved spell: a look that cannot tell
      // (a listener that closes the probe's connection at once) never
      // restarts the grace, whatever comes between.
      {"cannot tell between looks at nobody keeps the grace running",
       {{0s, kNobody, false}, {10s, kUnknown, false}, {20s, kNobody, false}, {30s, kNobody, true}},
       "nothing has listened at 127.0.0.1:7897 for 30 s"},
      {"cannot tell at every look, at the default times",
       {{0s, kUnknown, false},
        {5s, kUnknown, false},
        {25s, kUnknown, false},
        {30s, kUnknown, true}},
       "who holds 127.0.0.1:7897 could not be told for 30 s (connect timed out)"},
      {"a system account's proxy",
       {{0s, holder({102}), false}, {60s, holder({kLastSystemAccount}), false}},
       ""},
      {"the first user ID past the system accounts, at the first look",
       {{0s, holder({kLastSystemAccount + 1}), true}},
       "127.0.0.1:7897 is held by another user, user ID 500, not by the proxy of user ID 501"},
      {"a stranger among a root master's workers",
       {{0s, holder({0, 102, 502}), true}},
       "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501"},
      // Deferred, closed at once, reset, never accepted: the listener is a
      // stranger's, and decides at once.
      {"a stranger's listener that accepts nothing, at the first look",
       {{0s, unaccepted({502}), true}},
       "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501 "
       "(not accepted within 250 ms)"},
      {"a stranger's listener after looks at nobody",
       {{0s, kNobody, false}, {1s, unaccepted({0, 502}), true}},
       "127.0.0.1:7897 is held by another user, user ID 502, not by the proxy of user ID 501 "
       "(not accepted within 250 ms)"},
      // The served user's, root's or a system account's listener that has
      // not accepted yet: the grace, as for a proxy that is starting.
      {"the owner's listener that accepts nothing, past the grace",
       {{0s, unaccepted({kOwner}), false},
        {29s, unaccepted({kOwner}), false},
        {30s, unaccepted({kOwner}), true}},
       "who holds 127.0.0.1:7897 could not be told for 30 s (not accepted within 250 ms; the "
       "listening socket is held by the served user, user ID 501)"},
      {"root's and a system account's listener that accept nothing, past the grace",
       {{0s, unaccepted({0, 102}), false}, {30s, unaccepted({0, 102}), true}},
       "who holds 127.0.0.1:7897 could not be told for 30 s (not accepted within 250 ms; the "
       "listening socket is held by root and a system account, user ID 102)"},
      {"nobody still, at the look after a give-back (one that failed is tried again)",
       {{0s, kNobody, false}, {30s, kNobody, true}, {35s, kNobody, true}},
       "nothing has listened at 127.0.0.1:7897 for 35 s"},
      {"cannot tell still, at the look after a give-back",
       {{0s, kUnknown, false}, {30s, kUnknown, true}, {35s, kUnknown, true}},
       "who holds 127.0.0.1:7897 could not be told for 35 s (connect timed out)"},
      {"the owner's proxy back after a give-back ends the spell",
       {{0s, kNobody, false},
        {30s, kNobody, true},
        {35s, holder({kOwner}), false},
        {40s, kNobody, false}},
       ""},
      {"an empty holder list is nobody",
       {{0s, holder({}), false}, {30s, kNobody, true}},
       "nothing has listened at 127.0.0.1:7897 for 30 s"},
  };
  const Clock::time_point start{};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EndpointWatchState state;
    EndpointVerdict last;
    for (const Step& step : row.steps) {
      last = judgeEndpoint(state, step.look, start + step.at, kGrace, kOwner, kPort);
      EXPECT_EQ(last.giveBack, step.giveBack)
          << "at " << std::chrono::duration_cast<std::chrono::seconds>(step.at).count() << " s";
    }
    EXPECT_EQ(last.reason, row.reason);
  }
}

}  // namespace
}  // namespace corvane::watch
