// The per-address memory of the daemon: auth back-off across connections and
// refusals logged once.
#include <gtest/gtest.h>

#include "bin/tolvex_daemon/server/peer_guard.h"

namespace tolvex::daemon {
namespace {

using namespace std::chrono_literals;
using TimePoint = PeerGuard::TimePoint;

TEST(DaemonPeerGuard, FailedAttemptsOfAnAddressAreCheckedInTurnWithDoublingDelays) {
  core::ScopedTimeoutOverride base(kAuthRetryDelay.name(), 100ms);
  core::ScopedTimeoutOverride max(kAuthRetryDelayMax.name(), 1000ms);
  PeerGuard guard;
  const TimePoint t0{};
  // No failure yet: attempts are checked at once, however many come.
  auto first = guard.auth_slot("a", t0);
  EXPECT_EQ(first.check_at, t0);
  EXPECT_EQ(guard.auth_slot("a", t0).check_at, t0);
  EXPECT_EQ(guard.auth_failed("a", first, t0), t0 + 100ms);

  // Three attempts arriving together on three connections queue up, each
  // checked after the one before has been answered.
  auto s1 = guard.auth_slot("a", t0 + 1ms);
  auto s2 = guard.auth_slot("a", t0 + 1ms);
  auto s3 = guard.auth_slot("a", t0 + 1ms);
  EXPECT_EQ(s1.check_at, t0 + 100ms);
  EXPECT_EQ(s1.answer_at, t0 + 300ms);
  EXPECT_EQ(s2.check_at, t0 + 300ms);
  EXPECT_EQ(s3.check_at, t0 + 500ms);
  EXPECT_EQ(guard.auth_failed("a", s1, s1.check_at), t0 + 300ms);
  // Another address is not held back.
  EXPECT_EQ(guard.auth_slot("b", t0 + 1ms).check_at, t0 + 1ms);

  // The delay stops doubling at the maximum.
  EXPECT_EQ(auth_retry_delay(1), 100ms);
  EXPECT_EQ(auth_retry_delay(4), 800ms);
  EXPECT_EQ(auth_retry_delay(5), 1000ms);
  EXPECT_EQ(auth_retry_delay(60), 1000ms);

  // The right token clears the address.
  guard.auth_succeeded("a");
  EXPECT_EQ(guard.auth_slot("a", t0 + 2s).check_at, t0 + 2s);
  EXPECT_EQ(guard.remembered(), 0u);
}

TEST(DaemonPeerGuard, QuietAddressesAreForgotten) {
  core::ScopedTimeoutOverride base(kAuthRetryDelay.name(), 100ms);
  core::ScopedTimeoutOverride memory(kAuthFailureMemory.name(), 10s);
  PeerGuard guard;
  const TimePoint t0{};
  guard.auth_failed("a", guard.auth_slot("a", t0), t0);
  EXPECT_EQ(guard.auth_slot("a", t0 + 5s).check_at, t0 + 5s);  // its delay has passed
  EXPECT_EQ(guard.remembered(), 1u);
  auto later = t0 + 5s + 200ms + 11s;
  auto slot = guard.auth_slot("a", later);
  EXPECT_FALSE(slot.reserved);
  EXPECT_EQ(guard.remembered(), 0u);
  // Its next failure counts as a first one again.
  EXPECT_EQ(guard.auth_failed("a", slot, later), later + 100ms);
}

TEST(DaemonPeerGuard, EachRefusalIsFirstOncePerAddress) {
  PeerGuard guard;
  EXPECT_TRUE(guard.first_refusal("a", Refusal::RequestBeforeAuth));
  EXPECT_FALSE(guard.first_refusal("a", Refusal::RequestBeforeAuth));
  EXPECT_TRUE(guard.first_refusal("a", Refusal::InvalidToken));
  EXPECT_TRUE(guard.first_refusal("b", Refusal::RequestBeforeAuth));
  EXPECT_FALSE(guard.first_refusal("a", Refusal::InvalidToken));
}

}  // namespace
}  // namespace tolvex::daemon
