#pragma once
// Periodic loops (reconcile every 15 s, reaper every 30 s, sync every 45 s) on
// one scheduler thread.
//
//   core::Scheduler scheduler;
//   auto id = scheduler.every("reconcile", 15s, [state] { state->reconcile(); });
//   scheduler.wake(id);   // run it now instead of at its next tick
//   scheduler.stop();     // waits for a running callback, runs no more
//
// Callbacks run on the scheduler thread one at a time; one that does long work
// posts it to a pool. A callback that throws is logged and stays scheduled.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.h"

namespace tolvex::core {

class Scheduler {
 public:
  using TaskId = std::uint64_t;

  Scheduler();
  ~Scheduler();  // stop()
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The first run comes after first_delay (default: one period).
  TaskId every(std::string name, Duration period, std::function<void()> fn,
               std::optional<Duration> first_delay = std::nullopt);
  // Runs fn once after delay.
  TaskId after(std::string name, Duration delay, std::function<void()> fn);
  void cancel(TaskId id);
  void wake(TaskId id);
  void stop();

 private:
  struct Task {
    std::string name;
    Duration period;  // zero: once
    std::function<void()> fn;
    SteadyClock::time_point next;
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<TaskId, Task> tasks_;
  TaskId next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tolvex::core
