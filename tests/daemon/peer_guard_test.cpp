// The per-address memory of the daemon: the back-off of wrong tokens across
// connections, and refusals logged once.
#include <gtest/gtest.h>

#include "bin/tolvex_daemon/server/peer_guard.h"

namespace tolvex::daemon {
namespace {

using namespace std::chrono_literals;
using TimePoint = PeerGuard::TimePoint;

TEST(DaemonPeerGuard, WrongTokensOfAnAddressAreAnsweredInTurnWithDoublingDelays) {
  core::ScopedTimeoutOverride base(kAuthRetryDelay.name(), 100ms);
  core::ScopedTimeoutOverride max(kAuthRetryDelayMax.name(), 1000ms);
  PeerGuard guard;
  const TimePoint t0{};
  EXPECT_EQ(guard.auth_failed("a", t0), t0 + 100ms);
  // Three arriving together on three connections are answered one after
  // another, each after the one before.
  EXPECT_EQ(guard.auth_failed("a", t0 + 1ms), t0 + 300ms);
  EXPECT_EQ(guard.auth_failed("a", t0 + 1ms), t0 + 700ms);
  EXPECT_EQ(guard.auth_failed("a", t0 + 1ms), t0 + 1500ms);
  // Another address is not held back.
  EXPECT_EQ(guard.auth_failed("b", t0 + 1ms), t0 + 101ms);
  // Once the answers are out, the next waits its own delay from when it came.
  EXPECT_EQ(guard.auth_failed("a", t0 + 5s), t0 + 6s);

  // The delay stops doubling at the maximum.
  EXPECT_EQ(auth_retry_delay(1), 100ms);
  EXPECT_EQ(auth_retry_delay(4), 800ms);
  EXPECT_EQ(auth_retry_delay(5), 1000ms);
  EXPECT_EQ(auth_retry_delay(60), 1000ms);
  EXPECT_EQ(guard.remembered(), 2u);
}

TEST(DaemonPeerGuard, QuietAddressesAreForgotten) {
  core::ScopedTimeoutOverride base(kAuthRetryDelay.name(), 100ms);
  core::ScopedTimeoutOverride memory(kAuthFailureMemory.name(), 10s);
  PeerGuard guard;
  const TimePoint t0{};
  EXPECT_EQ(guard.auth_failed("a", t0), t0 + 100ms);
  EXPECT_EQ(guard.auth_failed("a", t0 + 5s), t0 + 5s + 200ms);
  // Its next failure after a quiet spell counts as a first one again.
  auto later = t0 + 5s + 200ms + 11s;
  EXPECT_EQ(guard.auth_failed("a", later), later + 100ms);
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
