#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/executor.h"
#include "core/log.h"
#include "core/sync.h"
#include "core/timer.h"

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
  Notification release;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  for (int i = 0; i < 6; ++i)
    pool.post([&] {
      int now = ++running;
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      release.wait();
      --running;
    });
  auto until = Deadline::after(5s);
  while (peak.load() < 3 && !until.expired()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(peak.load(), 3);
  EXPECT_EQ(pool.thread_count(), 3u);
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
  auto done = std::make_shared<Notification>();
  spawn_detached("detached", [done] { done->notify(); });
  EXPECT_TRUE(done->wait(Deadline::after(5s)));
}

TEST(Scheduler, PeriodicTaskRunsWakesAndStopsCleanly) {
  std::atomic<int> runs{0};
  Notify ran;
  Scheduler scheduler;
  auto id = scheduler.every("tick", 20ms, [&] {
    ++runs;
    ran.notify_one();
  });
  ASSERT_TRUE(ran.wait(Deadline::after(5s)));
  ASSERT_TRUE(ran.wait(Deadline::after(5s)));
  EXPECT_GE(runs.load(), 2);

  // A long period runs only when woken.
  std::atomic<int> slow_runs{0};
  Notify slow_ran;
  auto slow = scheduler.every("slow", std::chrono::hours(1), [&] {
    ++slow_runs;
    slow_ran.notify_one();
  });
  scheduler.wake(slow);
  ASSERT_TRUE(slow_ran.wait(Deadline::after(5s)));
  EXPECT_EQ(slow_runs.load(), 1);

  scheduler.cancel(id);
  scheduler.stop();
  int after_stop = runs.load();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(runs.load(), after_stop);
}

TEST(Scheduler, OneShotTaskRunsOnce) {
  std::atomic<int> runs{0};
  Scheduler scheduler;
  scheduler.after("once", 5ms, [&] { ++runs; });
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace tolvex::core
