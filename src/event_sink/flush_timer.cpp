/*
 * Calls registered functions periodically, from one background thread in the real timer or from
 * inside advance() in the manual one, whose clock moves only there. every() adds an entry that is
 * due at once and returns a registration; destroying that removes the entry. Both timers pick the
 * entry due earliest, set its next time under the mutex and run the function with the mutex
 * released, so a tick may itself add or drop registrations.
 */
#include "event_sink/flush_timer.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "core/log.h"

namespace tolvex::event_sink {
namespace {

// An exception leaving the timer thread would end the process; caught here, it costs one tick and
// the schedule goes on.
void run_tick(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log::error("[event_sink] flush tick failed: {}", e.what());
  } catch (...) {
    log::error("[event_sink] flush tick failed");
  }
}

// One thread for the flushes of every batched sink of the process.
class RealFlushTimer final : public FlushTimer {
 public:
  struct Entry {
    core::Duration period;
    core::SteadyClock::time_point next;
    std::function<void()> fn;
  };

  struct Core {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::shared_ptr<Entry>> entries;
    // The entry whose tick is executing, null between ticks; guarded by the mutex.
    std::shared_ptr<Entry> running;
    std::thread::id thread_id;
  };

  class Registration final : public FlushRegistration {
   public:
    Registration(std::shared_ptr<Core> core, std::shared_ptr<Entry> entry)
        : core_(std::move(core)), entry_(std::move(entry)) {}
    ~Registration() override {
      std::unique_lock lock(core_->mutex);
      std::erase(core_->entries, entry_);
      core_->cv.notify_all();
      // A tick that drops its own registration must not wait: `running` is reset only after that
      // tick returns, so the thread would wait for itself.
      if (std::this_thread::get_id() == core_->thread_id) return;
      // On other threads the destructor returns only once a tick in progress has ended, so
      // whatever the function uses may be destroyed afterwards.
      core_->cv.wait(lock, [&] { return core_->running != entry_; });
    }

   private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<Entry> entry_;
  };

  RealFlushTimer() : core_(std::make_shared<Core>()) {
    std::thread thread([core = core_] { loop(*core); });
    core_->thread_id = thread.get_id();
    thread.detach();  // lives as long as the process, like the timer itself
  }

  std::unique_ptr<FlushRegistration> every(core::Duration period, std::function<void()> tick) override {
    auto entry = std::make_shared<Entry>(Entry{period, core::SteadyClock::now(), std::move(tick)});
    {
      std::lock_guard lock(core_->mutex);
      core_->entries.push_back(entry);
    }
    // Wakes the loop, which may be sleeping until a later deadline or waiting for a first entry.
    core_->cv.notify_all();
    return std::make_unique<Registration>(core_, std::move(entry));
  }

 private:
  static void loop(Core& core) {
    std::unique_lock lock(core.mutex);
    for (;;) {
      if (core.entries.empty()) {
        core.cv.wait(lock);
        continue;
      }
      // Held by shared pointer, so the entry outlives its removal while its tick runs. Every wait
      // goes back to the top and chooses afresh, which also covers spurious wake-ups and entries
      // removed meanwhile.
      auto due = *std::min_element(core.entries.begin(), core.entries.end(),
                                   [](const auto& a, const auto& b) { return a->next < b->next; });
      auto now = core::SteadyClock::now();
      if (due->next > now) {
        core.cv.wait_until(lock, due->next);
        continue;
      }
      due->next += due->period;
      // With a period of 40, a tick due at 100 but run at 230 would be due next at 140; it is
      // moved to 270 instead.
      if (due->next <= now) due->next = now + due->period;  // fell behind: skip missed ticks
      core.running = due;
      lock.unlock();
      run_tick(due->fn);
      lock.lock();
      core.running.reset();
      core.cv.notify_all();
    }
  }

  std::shared_ptr<Core> core_;
};

}  // namespace

FlushTimer& real_flush_timer() {
  // Never deleted, so it stays usable while other static objects are being destroyed.
  static auto* timer = new RealFlushTimer();
  return *timer;
}

struct ManualFlushTimer::Entry {
  core::Duration period;
  core::Duration next;
  std::function<void()> fn;
};

struct ManualFlushTimer::Shared {
  mutable std::mutex mutex;
  core::Duration now{0};
  std::vector<std::shared_ptr<Entry>> entries;
};

class ManualFlushTimer::Registration final : public FlushRegistration {
 public:
  Registration(std::shared_ptr<Shared> shared, std::shared_ptr<Entry> entry)
      : shared_(std::move(shared)), entry_(std::move(entry)) {}
  // Unlike the real timer's registration, this one does not wait for a running tick.
  ~Registration() override {
    std::lock_guard lock(shared_->mutex);
    std::erase(shared_->entries, entry_);
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Entry> entry_;
};

ManualFlushTimer::ManualFlushTimer() : shared_(std::make_shared<Shared>()) {}
ManualFlushTimer::~ManualFlushTimer() = default;

std::unique_ptr<FlushRegistration> ManualFlushTimer::every(core::Duration period, std::function<void()> tick) {
  std::lock_guard lock(shared_->mutex);
  auto entry = std::make_shared<Entry>(Entry{period, shared_->now, std::move(tick)});
  shared_->entries.push_back(entry);
  return std::make_unique<Registration>(shared_, std::move(entry));
}

// Skips no ticks: an entry of period 40 registered at 0 runs at 0, 40 and 80 during advance(100),
// and next at 120. Periods must be positive, or the loop would not end.
void ManualFlushTimer::advance(core::Duration d) {
  core::Duration target;
  {
    std::lock_guard lock(shared_->mutex);
    target = shared_->now + d;
  }
  for (;;) {
    std::shared_ptr<Entry> due;
    {
      std::lock_guard lock(shared_->mutex);
      for (const auto& e : shared_->entries)
        if (e->next <= target && (!due || e->next < due->next)) due = e;
      if (!due) {
        shared_->now = target;
        return;
      }
      // The clock stands at the tick's own time while it runs, so an entry added by the tick
      // starts from there and can still run within this advance.
      shared_->now = due->next;
      due->next += due->period;
    }
    run_tick(due->fn);
  }
}

std::size_t ManualFlushTimer::registrations() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->entries.size();
}

}  // namespace tolvex::event_sink
