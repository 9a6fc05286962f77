#pragma once
// Small synchronisation primitives. Each one is locked only for short copies,
// never across a wait on something else or across I/O.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/deadline.h"

namespace tolvex::core {

// A value behind its own mutex. With Mutex = std::shared_mutex, readers
// (the const calls) share the lock and writers take it alone.
//   Synchronized<std::map<K, V>> map;
//   map.with([&](auto& m) { m[k] = v; });
//   auto copy = map.get();
template <class T, class Mutex = std::mutex>
class Synchronized {
 public:
  Synchronized() = default;
  explicit Synchronized(T value) : value_(std::move(value)) {}

  class Locked {
   public:
    Locked(Mutex& m, T& v) : lock_(m), value_(&v) {}
    T* operator->() { return value_; }
    T& operator*() { return *value_; }

   private:
    std::unique_lock<Mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(mutex_, value_); }

  template <class F>
  decltype(auto) with(F&& fn) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(fn)(value_);
  }
  template <class F>
  decltype(auto) with(F&& fn) const {
    auto lock = read_lock();
    return std::forward<F>(fn)(static_cast<const T&>(value_));
  }

  T get() const {
    auto lock = read_lock();
    return value_;
  }
  void set(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }
  T exchange(T value) {
    std::unique_lock lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

 private:
  auto read_lock() const {
    if constexpr (std::is_same_v<Mutex, std::shared_mutex>)
      return std::shared_lock(mutex_);
    else
      return std::unique_lock(mutex_);
  }

  mutable Mutex mutex_;
  T value_{};
};

// A one-way latch: once notified, every wait (past and future) returns true.
class Latch {
 public:
  void notify();
  bool notified() const;
  void wait();
  [[nodiscard]] bool wait(Deadline deadline);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool notified_ = false;
};

// A wake-up signal with two ways of waking:
// - notify_one(): wakes one waiter; with no waiter, the wake is kept as a permit
//   and the next wait() returns at once (a wake given before the wait is kept).
// - notify_waiters(): wakes every current waiter and keeps nothing.
class WakeSignal {
 public:
  void notify_one();
  void notify_waiters();
  // True when woken, false at the deadline.
  [[nodiscard]] bool wait(Deadline deadline = Deadline::infinity());
  // Threads inside wait() now; notify_waiters() wakes each of them (tests).
  std::size_t waiters() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool permit_ = false;
  std::uint64_t generation_ = 0;
  std::size_t waiters_ = 0;
};

// A cancellation flag shared by copies: cancel() through any copy is seen by all.
// Callbacks registered with on_cancel run once, on the cancelling thread (or at
// once when already cancelled).
class CancellationToken {
 public:
  CancellationToken();

  void cancel();
  bool is_cancelled() const;
  // True when cancelled before the deadline.
  [[nodiscard]] bool wait(Deadline deadline) const;
  void on_cancel(std::function<void()> callback) const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> cancelled{false};
    std::vector<std::function<void()>> callbacks;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tolvex::core
