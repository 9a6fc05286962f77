#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/executor.h"
#include "core/log.h"
#include "core/sync.h"
#include "core/scheduler.h"
#include "support/waits.h"

namespace tolvex::core {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, SubmitReturnsValuesAndExceptionMessages) {
  ThreadPool pool({.name = "t", .min_threads = 1, .max_threads = 2});
  auto ok = pool.submit([] { return 41 + 1; });
  auto bad = pool.submit([]() -> int { throw std::runtime_error("task failed"); });
  EXPECT_EQ(ok.wait(Deadline::after(5s)).value(), 42);
  auto err = bad.wait(Deadline::after(5s));
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message, "task failed");
}

TEST(ThreadPool, GrowsToItsBoundAndNoFurther) {
  ThreadPool pool({.name = "t", .min_threads = 0, .max_threads = 3});
  Latch release;
  WakeSignal started;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  for (int i = 0; i < 6; ++i)
    pool.post([&] {
      int now = ++running;
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      started.notify_one();
      release.wait();
      --running;
    });
  // Workers are started by post() itself, so the count is final here.
  EXPECT_EQ(pool.thread_count(), 3u);
  while (peak.load() < 3) ASSERT_TRUE(started.wait(Deadline::after(5s)));
  EXPECT_EQ(peak.load(), 3);
  release.notify();
  pool.shutdown();  // runs the queued rest before joining
  EXPECT_EQ(running.load(), 0);
}

TEST(ThreadPool, ThrowingTaskIsLoggedAndPoolKeepsWorking) {
  log::CaptureLog captured;
  ThreadPool pool({.name = "guarded", .min_threads = 1, .max_threads = 1});
  pool.post([] { throw std::runtime_error("oops"); });
  EXPECT_EQ(pool.submit([] { return 1; }).wait(Deadline::after(5s)).value(), 1);
  EXPECT_TRUE(captured.contains("[executor] task in guarded threw: oops"));
}

// Waits on the pool from the pool's own threads: more calls than threads,
// each waiting on a task that fans out into more tasks, all queued on the same
// two threads. Every wait runs what it waits for on the waiting thread, so
// all of them answer; a thread that waited for a task queued behind the
// others' would hold both threads until the hang bound.
TEST(ThreadPool, WaitsFromItsOwnThreadsNeverWaitForQueuedTasks) {
  using tolvex::testing::hang_deadline;
  constexpr int kCalls = 8;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> answers;
  ThreadPool pool({.name = "t", .min_threads = 0, .max_threads = 2});
  auto leaf = [&] { return pool.run([] { return 1; }, hang_deadline()).value_or(-100); };
  for (int c = 0; c < kCalls; ++c)
    ASSERT_TRUE(pool.post([&] {
      auto outer = pool.run(
          [&] {
            FanOut<int> parts(pool, {leaf, leaf, leaf});
            int sum = leaf();
            for (std::size_t i = 0; i < parts.size(); ++i) sum += parts.wait(i, hang_deadline()).value_or(-100);
            return sum;
          },
          hang_deadline());
      std::lock_guard lock(mutex);
      answers.push_back(outer.value_or(-1));
      cv.notify_all();
    }));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(wait_until(lock, cv, hang_deadline(), [&] { return answers.size() == kCalls; }));
  EXPECT_EQ(answers, std::vector<int>(kCalls, 4));
}

// On one of its own threads run() without a deadline is the task itself, to
// its end, and a throw answers its text, as from a worker. With a deadline the
// task runs on a thread of its own and the deadline holds there as it does
// elsewhere (a nested scan answers partial when its limit passes); the task
// goes on after it, and a fan-out waited for with a deadline likewise.
TEST(ThreadPool, NestedRunsKeepTheirDeadline) {
  using tolvex::testing::hang_deadline;
  Latch release;
  ThreadPool pool({.name = "t", .min_threads = 0, .max_threads = 1});
  struct Seen {
    bool same_thread = false;
    std::expected<int, OneShotError> thrown = 0;
    std::expected<int, OneShotError> held = 0;
    std::expected<int, OneShotError> piece = 0;
    std::expected<int, OneShotError> quick = 0;
  };
  std::atomic<bool> went_on{false}, piece_went_on{false};
  auto seen = pool.submit([&] {
    Seen s;
    auto here = std::this_thread::get_id();
    s.same_thread = pool.run([&] { return std::this_thread::get_id() == here; }).value_or(false);
    s.thrown = pool.run([]() -> int { throw std::runtime_error("scan failed"); });
    s.held = pool.run([&] { release.wait(); went_on = true; return 1; }, Deadline::after(std::chrono::milliseconds(50)));
    FanOut<int> parts(pool, {[&] { release.wait(); piece_went_on = true; return 2; }});
    s.piece = parts.wait(0, Deadline::after(std::chrono::milliseconds(50)));
    s.quick = pool.run([] { return 3; }, hang_deadline());
    return s;
  }).wait(hang_deadline());
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->same_thread);
  ASSERT_FALSE(seen->thrown);
  EXPECT_EQ(seen->thrown.error().kind, OneShotError::Failed);
  EXPECT_EQ(seen->thrown.error().message, "scan failed");
  for (const auto* timed : {&seen->held, &seen->piece}) {
    ASSERT_FALSE(*timed);
    EXPECT_EQ(timed->error().kind, OneShotError::Timeout);
  }
  EXPECT_EQ(seen->quick, 3);
  release.notify();
  EXPECT_TRUE(tolvex::testing::eventually([&] { return went_on.load() && piece_went_on.load(); }))
      << "the tasks go on after their deadline";

  // From elsewhere, too.
  Latch later;
  auto late = pool.run([&] { later.wait(); return 1; }, Deadline::zero());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, OneShotError::Timeout);
  later.notify();
}

// Off the pool a fan-out only waits: each piece answers in its place, a
// piece past its deadline answers Timeout and still ends, and a stopped pool
// closes every piece at once instead of leaving it to the deadline.
TEST(FanOut, AnswersEachPieceInItsPlace) {
  using tolvex::testing::hang_deadline;
  Latch release;
  ThreadPool pool({.name = "t", .min_threads = 0, .max_threads = 2});
  FanOut<int> parts(pool, {[] { return 1; },
                           [&] {
                             release.wait();
                             return 2;
                           },
                           []() -> int { throw std::runtime_error("bad piece"); }});
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts.wait(0, hang_deadline()), 1);
  auto held = parts.wait(1, Deadline::zero());
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, OneShotError::Timeout);
  auto bad = parts.wait(2, hang_deadline());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "bad piece");
  release.notify();
  EXPECT_EQ(parts.wait(1, hang_deadline()), 2);

  pool.shutdown();
  FanOut<int> none(pool, {[] { return 1; }});
  auto closed = none.wait(0, hang_deadline());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, OneShotError::Closed);
}

TEST(TaskGroup, DestructorWaitsForTasksHoldingSharedState) {
  auto state = std::make_shared<std::atomic<int>>(0);
  {
    TaskGroup group;
    for (int i = 0; i < 4; ++i)
      group.spawn([state] {
        std::this_thread::sleep_for(10ms);
        ++*state;
      });
  }
  EXPECT_EQ(state->load(), 4);
}

TEST(SpawnDetached, TaskOwnsItsCapture) {
  auto done = std::make_shared<Latch>();
  spawn_detached("detached", [done] { done->notify(); });
  EXPECT_TRUE(done->wait(Deadline::after(5s)));
}

TEST(Scheduler, PeriodicTaskRunsWakesAndStopsCleanly) {
  std::atomic<int> runs{0};
  WakeSignal ran;
  Scheduler scheduler;
  auto task = scheduler.every("tick", 20ms, [&] {
    ++runs;
    ran.notify_one();
  });
  ASSERT_TRUE(ran.wait(Deadline::after(5s)));
  ASSERT_TRUE(ran.wait(Deadline::after(5s)));
  EXPECT_GE(runs.load(), 2);

  // A long period runs only when woken.
  std::atomic<int> slow_runs{0};
  WakeSignal slow_ran;
  auto slow = scheduler.every("slow", std::chrono::hours(1), [&] {
    ++slow_runs;
    slow_ran.notify_one();
  });
  slow.wake();
  ASSERT_TRUE(slow_ran.wait(Deadline::after(5s)));
  EXPECT_EQ(slow_runs.load(), 1);

  // stop() joins the thread: nothing can run after it returns.
  scheduler.stop();
  int after_stop = runs.load();
  EXPECT_EQ(scheduler.task_count(), 0u);
  slow.wake();
  task.cancel();
  EXPECT_EQ(runs.load(), after_stop);
}

TEST(Scheduler, OneShotTaskRunsOnceWhenDue) {
  ManualClock clock;
  Scheduler scheduler(clock);
  int runs = 0;
  auto task = scheduler.after("once", 5ms, [&] { ++runs; });
  clock.advance(4ms);
  EXPECT_EQ(scheduler.run_due(), 0u);
  clock.advance(1ms);
  EXPECT_EQ(scheduler.run_due(), 1u);
  clock.advance(1h);
  EXPECT_EQ(scheduler.run_due(), 0u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(scheduler.task_count(), 0u);

  // On the real clock, from the scheduler's own thread.
  Scheduler real;
  Latch done;
  auto once = real.after("once", 5ms, [&] { done.notify(); });
  EXPECT_TRUE(done.wait(Deadline::after(5s)));
}

TEST(Scheduler, PeriodsFollowTheClockAndSkipMissedTicks) {
  ManualClock clock;
  Scheduler scheduler(clock);
  std::vector<std::string> log;
  auto fast = scheduler.every("fast", 10ms, [&] { log.push_back("fast"); }, 0ms);
  auto slow = scheduler.every("slow", 25ms, [&] { log.push_back("slow"); });
  EXPECT_EQ(scheduler.run_due(), 1u);  // a zero first delay runs at once
  clock.advance(9ms);
  EXPECT_EQ(scheduler.run_due(), 0u);
  clock.advance(1ms);
  EXPECT_EQ(scheduler.run_due(), 1u);
  clock.advance(15ms);  // 25 ms: fast is due (20 ms, once) and slow (25 ms)
  EXPECT_EQ(scheduler.run_due(), 2u);
  clock.advance(1000ms);  // many missed periods: each runs once
  EXPECT_EQ(scheduler.run_due(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"fast", "fast", "fast", "slow", "fast", "slow"}));

  slow.wake();
  EXPECT_EQ(scheduler.run_due(), 1u);
  { auto gone = std::move(fast); }  // destroying the handle cancels
  clock.advance(1h);
  EXPECT_EQ(scheduler.run_due(), 1u);
  EXPECT_EQ(log.back(), "slow");
  EXPECT_EQ(scheduler.task_count(), 1u);
}

TEST(Scheduler, ThrowingTaskIsLoggedAndStaysScheduled) {
  log::CaptureLog captured;
  ManualClock clock;
  Scheduler scheduler(clock);
  int runs = 0;
  auto task = scheduler.every("flaky", 10ms, [&] {
    ++runs;
    throw std::runtime_error("boom");
  });
  clock.advance(10ms);
  scheduler.run_due();
  clock.advance(10ms);
  scheduler.run_due();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(captured.contains("[scheduler] task flaky threw: boom"));
}

TEST(Scheduler, CancelWaitsForARunningCallbackUnlessCalledFromIt) {
  Scheduler scheduler;
  Latch entered, release;
  std::atomic<bool> finished{false};
  auto task = scheduler.every("slow", 1h, [&] {
    entered.notify();
    release.wait();
    finished = true;
  }, 0ms);
  ASSERT_TRUE(entered.wait(Deadline::after(5s)));
  std::thread releaser([&] {
    // The cancelling thread is inside cancel() once the task is gone from the table.
    while (scheduler.task_count() != 0) std::this_thread::yield();
    release.notify();
  });
  task.cancel();
  EXPECT_TRUE(finished.load());
  releaser.join();

  // From inside its own callback, cancel returns at once.
  Latch cancelled;
  ScheduledTask self;
  std::mutex self_mutex;
  std::unique_lock hold(self_mutex);
  self = scheduler.every("self", 1h, [&] {
    std::lock_guard lock(self_mutex);
    self.cancel();
    cancelled.notify();
  }, 0ms);
  hold.unlock();
  EXPECT_TRUE(cancelled.wait(Deadline::after(5s)));
  EXPECT_EQ(scheduler.task_count(), 0u);
}

TEST(Scheduler, HandlesOutliveTheScheduler) {
  ScheduledTask task;
  {
    ManualClock clock;
    Scheduler scheduler(clock);
    task = scheduler.every("t", 10ms, [] {});
  }
  task.wake();
  task.cancel();
  SUCCEED();
}

}  // namespace
}  // namespace tolvex::core
