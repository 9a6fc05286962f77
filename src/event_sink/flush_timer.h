#pragma once
// Where the periodic flushes of batched sinks get their ticks.
//
// The real timer runs every registered callback on one shared thread, so a
// hundred sessions with batched sinks cost one thread, not a hundred. Tests use
// ManualFlushTimer and move time by hand.
//
//   auto registration = timer.every(40ms, [state] { flush(state); });
//   ...  // ticks until the registration is destroyed

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/clock.h"

namespace tolvex::event_sink {

// Keeps a periodic callback alive; destroying it stops the callback. When the
// callback is running on another thread, the destructor waits for it to end
// (unless called from that callback itself).
class FlushRegistration {
 public:
  virtual ~FlushRegistration() = default;
};

class FlushTimer {
 public:
  virtual ~FlushTimer() = default;
  // The first tick comes at once, then one every period.
  virtual std::unique_ptr<FlushRegistration> every(core::Duration period,
                                                   std::function<void()> tick) = 0;
};

// The process's shared flush thread (started on first use).
FlushTimer& real_flush_timer();

// Ticks only when advance() is called; runs due callbacks on the calling thread.
class ManualFlushTimer final : public FlushTimer {
 public:
  ManualFlushTimer();
  ~ManualFlushTimer() override;
  std::unique_ptr<FlushRegistration> every(core::Duration period,
                                           std::function<void()> tick) override;
  // Moves time forward, running each callback once per period that elapsed.
  void advance(core::Duration d);
  std::size_t registrations() const;

 private:
  struct Entry;
  struct Shared;
  class Registration;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tolvex::event_sink
