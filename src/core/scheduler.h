#pragma once
// Periodic and delayed work (reconcile every 15 s, reaper every 30 s, the event
// sink's 40 ms flush) on one scheduler thread.
//
//   core::Scheduler scheduler;
//   auto task = scheduler.every("reconcile", 15s, [state] { state->reconcile(); });
//   task.wake();       // run it now instead of at its next tick
//   task.cancel();     // or let `task` go: destroying the handle cancels
//   scheduler.stop();  // waits for a running callback, runs no more, joins
//
// Callbacks run one at a time; one that does long work posts it to a pool. A
// callback that throws is logged and stays scheduled. Missed ticks are skipped,
// not run in a burst.
//
// On a ManualClock the scheduler has no thread: run_due() runs what the clock's
// time has made due, on the calling thread.
//
//   core::ManualClock clock;
//   core::Scheduler scheduler(clock);
//   auto task = scheduler.every("flush", 40ms, flush, 0ms);
//   scheduler.run_due();           // the first tick
//   clock.advance(40ms);
//   scheduler.run_due();           // the second

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/deadline.h"

namespace tolvex::core {

class Scheduler;
namespace detail {
struct SchedulerState;
}

// A scheduled task; destroying the handle cancels the task.
class ScheduledTask {
 public:
  ScheduledTask() = default;
  ~ScheduledTask() { cancel(); }
  ScheduledTask(ScheduledTask&& other) noexcept;
  ScheduledTask& operator=(ScheduledTask&& other) noexcept;
  ScheduledTask(const ScheduledTask&) = delete;
  ScheduledTask& operator=(const ScheduledTask&) = delete;

  // Makes the task due now.
  void wake();
  // After this returns the callback neither runs again nor is running, unless
  // called from the callback itself. Harmless after the scheduler is gone.
  void cancel();

 private:
  friend class Scheduler;
  ScheduledTask(std::weak_ptr<detail::SchedulerState> state, std::uint64_t id);

  std::weak_ptr<detail::SchedulerState> state_;
  std::uint64_t id_ = 0;
};

class Scheduler {
 public:
  // Timed by the real clock, on its own thread.
  Scheduler();
  // Timed by clock, which must outlive the scheduler; runs only in run_due().
  explicit Scheduler(const ManualClock& clock);
  ~Scheduler();  // stop(); never destroy a scheduler from one of its tasks
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The first run comes after first_delay (default: one period).
  [[nodiscard]] ScheduledTask every(std::string name, Duration period, std::function<void()> fn,
                                    std::optional<Duration> first_delay = std::nullopt);
  // Runs fn once after delay.
  [[nodiscard]] ScheduledTask after(std::string name, Duration delay, std::function<void()> fn);

  // Runs every task that is due at the clock's time on the calling thread, and
  // returns how many ran (manual clock only).
  std::size_t run_due();
  // Tasks still scheduled.
  std::size_t task_count() const;
  // The clock that times the tasks, for tasks that read the time they run at.
  const Clock& clock() const;

  // Drops every task, waits for a running callback (unless called from one)
  // and joins the thread. Idempotent.
  void stop();

 private:
  Scheduler(const Clock& clock, bool own_thread);
  ScheduledTask add(std::string name, Duration period, std::function<void()> fn, Duration first_delay);

  std::shared_ptr<detail::SchedulerState> state_;
  std::thread thread_;
};

}  // namespace tolvex::core
