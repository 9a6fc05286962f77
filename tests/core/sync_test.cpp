#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/sync.h"
#include "core/timeout_overrides.h"
#include "support/helper_process.h"
#include "support/waits.h"

namespace tolvex::core {
namespace {

using namespace std::chrono_literals;

TEST(WakeSignal, WakeGivenBeforeTheWaitIsKeptOnce) {
  WakeSignal n;
  n.notify_one();
  EXPECT_TRUE(n.wait(Deadline::after(1s)));   // the permit
  EXPECT_FALSE(n.wait(Deadline::after(20ms)));  // consumed
}

TEST(WakeSignal, NotifyWaitersWakesOnlyCurrentWaiters) {
  WakeSignal n;
  n.notify_waiters();  // nobody waits: nothing is kept
  EXPECT_FALSE(n.wait(Deadline::after(20ms)));

  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      if (n.wait(Deadline::after(5s))) ++woken;
    });
  // Each counted waiter is inside wait(), so notify_waiters() reaches it.
  while (n.waiters() < 3) std::this_thread::yield();
  n.notify_waiters();
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken, 3);
}

TEST(WakeSignal, NoLostWakeupUnderRacingNotifyOne) {
  // A producer notifies once per item; the consumer must see every item even
  // when a notify lands between its check and its wait.
  WakeSignal n;
  std::atomic<int> produced{0};
  int consumed = 0;
  std::thread producer([&] {
    for (int i = 0; i < 2000; ++i) {
      ++produced;
      n.notify_one();
    }
  });
  while (consumed < 2000) {
    if (consumed < produced.load()) {
      consumed = produced.load();
      continue;
    }
    ASSERT_TRUE(n.wait(Deadline::after(5s))) << "lost wake-up at " << consumed;
  }
  producer.join();
}

TEST(Latch, LatchStaysNotified) {
  Latch n;
  EXPECT_FALSE(n.wait(Deadline::after(10ms)));
  std::thread t([&] { n.notify(); });
  EXPECT_TRUE(n.wait(Deadline::after(5s)));
  EXPECT_TRUE(n.wait(Deadline::zero()));
  t.join();
}

TEST(CancellationToken, CopiesShareStateAndCallbacksRunOnce) {
  CancellationToken token;
  CancellationToken copy = token;
  int calls = 0;
  copy.on_cancel([&] { ++calls; });
  EXPECT_FALSE(token.wait(Deadline::after(10ms)));
  token.cancel();
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
  EXPECT_TRUE(copy.wait(Deadline::zero()));
  EXPECT_EQ(calls, 1);
  copy.on_cancel([&] { ++calls; });  // already cancelled: runs at once
  EXPECT_EQ(calls, 2);
}

TEST(Synchronized, ConcurrentUpdatesAreNotLost) {
  Synchronized<int> counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter.with([](int& v) { ++v; });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.get(), 8000);
  *counter.lock() = 5;
  EXPECT_EQ(counter.exchange(7), 5);
}

TEST(NamedTimeout, OverrideByNameIsScoped) {
  static const NamedTimeout kWait{"test.wait", std::chrono::seconds(300)};
  EXPECT_EQ(kWait.get(), std::chrono::seconds(300));
  {
    ScopedTimeoutOverride fast("test.wait", Duration(5));
    EXPECT_EQ(kWait.get(), Duration(5));
  }
  EXPECT_EQ(kWait.get(), std::chrono::seconds(300));
}

// Run as a child with the environment below: what the process-wide values
// give, and that a scoped override still wins over them and ends back on them.
TEST(NamedTimeoutHelper, DISABLED_ReadsTheEnvironment) {
  static const NamedTimeout kSet{"test.env_set", std::chrono::seconds(60)};
  static const NamedTimeout kLast{"test.env_last", std::chrono::seconds(60)};
  static const NamedTimeout kBad{"test.env_bad", std::chrono::seconds(60)};
  static const NamedTimeout kNegative{"test.env_negative", std::chrono::seconds(60)};
  static const NamedTimeout kUnnamed{"test.env_unnamed", std::chrono::seconds(60)};
  EXPECT_EQ(kSet.get(), Duration(1500));
  EXPECT_EQ(kLast.get(), Duration(0));
  EXPECT_EQ(kBad.get(), std::chrono::seconds(60));
  EXPECT_EQ(kNegative.get(), std::chrono::seconds(60));
  EXPECT_EQ(kUnnamed.get(), std::chrono::seconds(60));
  {
    ScopedTimeoutOverride fast("test.env_set", Duration(5));
    EXPECT_EQ(kSet.get(), Duration(5));
  }
  EXPECT_EQ(kSet.get(), Duration(1500));
}

TEST(NamedTimeout, ProcessWideValuesComeFromTheEnvironment) {
  auto child = testing::spawn_helper_test(
      "NamedTimeoutHelper.DISABLED_ReadsTheEnvironment",
      {{std::string(kTimeoutOverridesVariable),
        "test.env_set=1500,test.env_bad=12s,,test.env_negative=-3,=7,test.env_unnamed,test.env_last=0"}});
  ASSERT_TRUE(child) << child.error();
  auto status = (*child)->wait(testing::hang_deadline());
  ASSERT_TRUE(status && status->success()) << "the helper's expectations failed";
}

TEST(Deadline, PollTimeouts) {
  EXPECT_EQ(Deadline::infinity().poll_timeout_ms(), -1);
  EXPECT_EQ(Deadline::zero().poll_timeout_ms(), 0);
  EXPECT_TRUE(Deadline::zero().expired());
  EXPECT_FALSE(Deadline::infinity().expired());
  int ms = Deadline::after(2s).poll_timeout_ms();
  EXPECT_GT(ms, 1000);
  EXPECT_LE(ms, 2000);
  EXPECT_TRUE(Deadline::after(std::chrono::hours(24 * 365 * 1000)).is_infinite());
}

}  // namespace
}  // namespace tolvex::core
