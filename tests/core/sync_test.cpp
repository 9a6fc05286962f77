#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/sync.h"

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
