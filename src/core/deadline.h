#pragma once
// Time for waiting: deadlines, an injectable clock, and named time-outs.
//
// Every time-out a module waits for is a named constant:
//   inline const core::NamedTimeout kRequestTimeout{"app_server.request", 300s};
//   ... kRequestTimeout.get() ...
// Tests shorten it by name with core::ScopedTimeoutOverride, so a 300 s wait
// can be exercised in milliseconds without changing the code under test.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <string>
#include <string_view>

namespace tolvex::core {

using SteadyClock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

// A point in steady time after which waiting stops.
class Deadline {
 public:
  static Deadline infinity() { return Deadline(SteadyClock::time_point::max()); }
  static Deadline zero() { return Deadline(SteadyClock::time_point::min()); }
  template <class Rep, class Period>
  static Deadline after(std::chrono::duration<Rep, Period> d) {
    auto now = SteadyClock::now();
    // Compared in floating point, so a huge duration cannot overflow on the way.
    using Seconds = std::chrono::duration<double>;
    if (Seconds(d) >= Seconds(SteadyClock::time_point::max() - now)) return infinity();
    return Deadline(now + std::chrono::duration_cast<SteadyClock::duration>(d));
  }
  explicit Deadline(SteadyClock::time_point t) : time_(t) {}

  bool is_infinite() const { return time_ == SteadyClock::time_point::max(); }
  bool expired() const { return !is_infinite() && SteadyClock::now() >= time_; }
  SteadyClock::time_point time() const { return time_; }
  // Time left, never negative; a large value for an infinite deadline.
  SteadyClock::duration remaining() const;
  // Milliseconds left as poll(2) wants them: -1 for infinite, 0 when expired.
  int poll_timeout_ms() const;

 private:
  SteadyClock::time_point time_;
};

// Waits on cv until pred() or the deadline. Returns pred() at the end.
template <class Pred>
[[nodiscard]] bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                              Deadline deadline, Pred pred) {
  if (deadline.is_infinite()) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_until(lock, deadline.time(), pred);
}

// Wall-clock and steady time as a service, so logic that compares times can be
// driven by hand in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyClock::time_point steady_now() const = 0;
  virtual std::chrono::system_clock::time_point system_now() const = 0;
  std::int64_t now_ms() const;  // milliseconds since the epoch, from system_now()

  static const Clock& real();
};

class ManualClock final : public Clock {
 public:
  ManualClock();
  SteadyClock::time_point steady_now() const override;
  std::chrono::system_clock::time_point system_now() const override;
  void advance(SteadyClock::duration d);
  void set_system(std::chrono::system_clock::time_point t);

 private:
  mutable std::mutex mutex_;
  SteadyClock::time_point steady_;
  std::chrono::system_clock::time_point system_;
};

// A module's named time-out with its default value.
class NamedTimeout {
 public:
  constexpr NamedTimeout(std::string_view name, Duration default_value)
      : name_(name), default_(default_value) {}
  Duration get() const;
  std::string_view name() const { return name_; }
  Duration default_value() const { return default_; }

 private:
  std::string_view name_;
  Duration default_;
};

// Replaces a named time-out for the lifetime of this object (tests).
class ScopedTimeoutOverride {
 public:
  ScopedTimeoutOverride(std::string_view name, Duration value);
  ~ScopedTimeoutOverride();
  ScopedTimeoutOverride(const ScopedTimeoutOverride&) = delete;
  ScopedTimeoutOverride& operator=(const ScopedTimeoutOverride&) = delete;

 private:
  std::string name_;
};

}  // namespace tolvex::core
