/*
 * Runs timed callbacks from a map of tasks guarded by one mutex. The scheduler and its thread
 * share ownership of the state while task handles refer to it weakly, so a handle may outlive the
 * scheduler. The thread's loop or run_due() picks the task due first and passes it to run(), which
 * releases the mutex around the callback so that it can add, wake or cancel tasks. One condition
 * variable serves both the idle loop and callers waiting for a callback to end.
 */
#include "core/scheduler.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "core/log.h"

namespace tolvex::core {
namespace detail {

struct SchedulerState {
  struct Task {
    std::string name;
    Duration period;  // zero: once
    std::shared_ptr<std::function<void()>> fn;
    SteadyClock::time_point next;
  };

  explicit SchedulerState(const Clock& c) : clock(c) {}

  // The task due first, or end().
  std::map<std::uint64_t, Task>::iterator earliest() {
    // Ties go to the lowest id: the map is ordered by id and the comparison is strict.
    auto due = tasks.end();
    for (auto it = tasks.begin(); it != tasks.end(); ++it)
      if (due == tasks.end() || it->second.next < due->second.next) due = it;
    return due;
  }

  // Runs the task at `due` with the lock released; the lock is held again on return.
  void run(std::unique_lock<std::mutex>& lock, std::map<std::uint64_t, Task>::iterator due,
           SteadyClock::time_point now) {
    // Copied because cancel() or stop() may take the task out of the map once the lock is
    // released, and a one-shot task is erased just below.
    const auto id = due->first;
    auto fn = due->second.fn;
    std::string name = due->second.name;
    // The next tick counts from this run: with a 40 ms period, a task due at 100 but run at 250 is
    // next due at 290.
    if (due->second.period == Duration::zero())
      tasks.erase(due);
    else
      due->second.next = now + due->second.period;
    running = id;
    running_on = std::this_thread::get_id();
    lock.unlock();
    try {
      (*fn)();
    } catch (const std::exception& e) {
      log::error("[scheduler] task {} threw: {}", name, e.what());
    } catch (...) {
      log::error("[scheduler] task {} threw", name);
    }
    fn.reset();  // captures go with the lock released: their destructors may cancel
    lock.lock();
    // Cleared after the captures are released, so cancelling a one-shot task in mid-run waits for
    // their destructors too.
    running = 0;
    cv.notify_all();
  }

  // Waits until no callback runs, unless the caller is that callback.
  void wait_not_running(std::unique_lock<std::mutex>& lock, std::uint64_t id) {
    // An id of 0 waits for whichever callback is running, any other id for that task alone. The
    // thread test keeps a callback that cancels itself or stops the scheduler from waiting for its
    // own end.
    cv.wait(lock, [&] {
      return running == 0 || (id != 0 && running != id) || running_on == std::this_thread::get_id();
    });
  }

  const Clock& clock;
  mutable std::mutex mutex;
  std::condition_variable cv;
  std::map<std::uint64_t, Task> tasks;
  // Starts at 1 because 0 marks an empty handle and an idle scheduler.
  std::uint64_t next_id = 1;
  bool stopping = false;
  std::uint64_t running = 0;  // id of the callback running now, 0: none
  std::thread::id running_on;
};

}  // namespace detail

using detail::SchedulerState;

ScheduledTask::ScheduledTask(std::weak_ptr<SchedulerState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

ScheduledTask::ScheduledTask(ScheduledTask&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

ScheduledTask& ScheduledTask::operator=(ScheduledTask&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void ScheduledTask::wake() {
  auto state = state_.lock();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  // A periodic task woken during its own run becomes due again at once; a one-shot that has
  // started is no longer in the map, so waking it does nothing.
  if (auto it = state->tasks.find(id_); it != state->tasks.end()) {
    it->second.next = state->clock.steady_now();
    state->cv.notify_all();
  }
}

void ScheduledTask::cancel() {
  auto state = state_.lock();
  state_.reset();
  const auto id = std::exchange(id_, 0);
  if (!state || id == 0) return;
  // Declared outside the locked block so that the captures are destroyed with the mutex free.
  std::shared_ptr<std::function<void()>> fn;
  {
    std::unique_lock lock(state->mutex);
    if (auto node = state->tasks.extract(id)) fn = std::move(node.mapped().fn);
    state->wait_not_running(lock, id);
  }
}

Scheduler::Scheduler() : Scheduler(Clock::real(), true) {}

Scheduler::Scheduler(const ManualClock& clock) : Scheduler(clock, false) {}

const Clock& Scheduler::clock() const { return state_->clock; }

Scheduler::Scheduler(const Clock& clock, bool own_thread) : state_(std::make_shared<SchedulerState>(clock)) {
  if (!own_thread) return;
  thread_ = std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
      auto due = state->earliest();
      if (due == state->tasks.end()) {
        state->cv.wait(lock);
        continue;
      }
      auto now = state->clock.steady_now();
      if (const auto next = due->second.next; next > now) {
        state->cv.wait_until(lock, next);  // a copy: the task may go while this waits
        continue;
      }
      state->run(lock, due, now);
    }
  });
}

Scheduler::~Scheduler() { stop(); }

ScheduledTask Scheduler::every(std::string name, Duration period, std::function<void()> fn,
                               std::optional<Duration> first_delay) {
  // A period of zero would make run() treat the task as one-shot.
  if (period <= Duration::zero()) period = Duration(1);
  return add(std::move(name), period, std::move(fn), first_delay.value_or(period));
}

ScheduledTask Scheduler::after(std::string name, Duration delay, std::function<void()> fn) {
  return add(std::move(name), Duration::zero(), std::move(fn), delay);
}

ScheduledTask Scheduler::add(std::string name, Duration period, std::function<void()> fn, Duration first_delay) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return {};
  auto id = state_->next_id++;
  state_->tasks[id] = SchedulerState::Task{std::move(name), period,
                                           std::make_shared<std::function<void()>>(std::move(fn)),
                                           state_->clock.steady_now() + first_delay};
  state_->cv.notify_all();
  return ScheduledTask(state_, id);
}

std::size_t Scheduler::run_due() {
  std::size_t ran = 0;
  std::unique_lock lock(state_->mutex);
  while (!state_->stopping) {
    auto due = state_->earliest();
    auto now = state_->clock.steady_now();
    if (due == state_->tasks.end() || due->second.next > now) break;
    state_->run(lock, due, now);
    ++ran;
  }
  return ran;
}

std::size_t Scheduler::task_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->tasks.size();
}

void Scheduler::stop() {
  std::map<std::uint64_t, SchedulerState::Task> dropped;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    // Swapped out so that the callables are destroyed as stop() returns, after the lock is
    // released; a captured handle's cancel() locks the same mutex.
    dropped.swap(state_->tasks);
    state_->cv.notify_all();
  }
  // A callback on the scheduler's thread cannot join itself; its loop ends once the callback
  // returns and stopping is seen.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  std::unique_lock lock(state_->mutex);
  state_->wait_not_running(lock, 0);
}

}  // namespace tolvex::core
