/*
 * Runs named callbacks one at a time on a single thread. Adding or waking a task edits the table
 * under the mutex and signals the loop, which sleeps until the earliest due time and runs that
 * task with the mutex released. A callback can therefore call the scheduler itself.
 */
#include "core/timer.h"

#include "core/log.h"

namespace tolvex::core {

Scheduler::Scheduler() : thread_([this] { loop(); }) {}

Scheduler::~Scheduler() { stop(); }

Scheduler::TaskId Scheduler::every(std::string name, Duration period, std::function<void()> fn,
                                   std::optional<Duration> first_delay) {
  std::lock_guard lock(mutex_);
  TaskId id = next_id_++;
  // A period of zero marks a one-time task, so a repeating one gets the smallest period instead.
  if (period <= Duration::zero()) period = Duration(1);
  tasks_[id] = Task{std::move(name), period, std::move(fn),
                    SteadyClock::now() + first_delay.value_or(period)};
  cv_.notify_all();
  return id;
}

Scheduler::TaskId Scheduler::after(std::string name, Duration delay, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  TaskId id = next_id_++;
  tasks_[id] = Task{std::move(name), Duration::zero(), std::move(fn), SteadyClock::now() + delay};
  cv_.notify_all();
  return id;
}

void Scheduler::cancel(TaskId id) {
  std::lock_guard lock(mutex_);
  // Does not wait for a callback already running. No signal is needed: at worst the loop wakes at
  // the old time and looks again.
  tasks_.erase(id);
}

void Scheduler::wake(TaskId id) {
  std::lock_guard lock(mutex_);
  if (auto it = tasks_.find(id); it != tasks_.end()) {
    it->second.next = SteadyClock::now();
    cv_.notify_all();
  }
}

void Scheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  cv_.notify_all();
  // A callback that calls stop() cannot join its own thread; the loop ends after it returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Scheduler::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto now = SteadyClock::now();
    auto due = tasks_.end();
    auto earliest = SteadyClock::time_point::max();
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->second.next < earliest) {
        earliest = it->second.next;
        due = it;
      }
    }
    if (due == tasks_.end() || earliest > now) {
      if (due == tasks_.end())
        cv_.wait(lock);
      else
        cv_.wait_until(lock, earliest);
      continue;
    }
    // Copied because the task may be cancelled, and so erased, while the mutex is released.
    auto fn = due->second.fn;
    std::string name = due->second.name;
    // Settled before the run, so a wake() during the callback is not overwritten. With a 15 s
    // period, a run from 0 to 40 s is followed by one at 40, then one due at 55.
    if (due->second.period == Duration::zero()) {
      tasks_.erase(due);
    } else {
      // Missed ticks are skipped, not run in a burst.
      due->second.next = now + due->second.period;
    }
    lock.unlock();
    try {
      fn();
    } catch (const std::exception& e) {
      log::error("[scheduler] task {} threw: {}", name, e.what());
    } catch (...) {
      log::error("[scheduler] task {} threw", name);
    }
    lock.lock();
  }
}

}  // namespace tolvex::core
