/*
 * Blocks and wakes threads through mutex and condition variable pairs. Each state change is made
 * under the mutex that the waiters test their condition under, so a wake cannot slip in between a
 * waiter's test and its sleep; the signal itself follows once that lock is released. Cancellation
 * also runs registered callbacks, with the lock released.
 */
#include "core/sync.h"

namespace tolvex::core {

void Latch::notify() {
  {
    std::lock_guard lock(mutex_);
    notified_ = true;
  }
  cv_.notify_all();
}

bool Latch::notified() const {
  std::lock_guard lock(mutex_);
  return notified_;
}

void Latch::wait() { (void)wait(Deadline::infinity()); }

bool Latch::wait(Deadline deadline) {
  std::unique_lock lock(mutex_);
  return wait_until(lock, cv_, deadline, [&] { return notified_; });
}

void WakeSignal::notify_one() {
  {
    std::lock_guard lock(mutex_);
    permit_ = true;
  }
  cv_.notify_one();
}

void WakeSignal::notify_waiters() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  cv_.notify_all();
}

bool WakeSignal::wait(Deadline deadline) {
  std::unique_lock lock(mutex_);
  // A waiter that enters at generation 4 wakes when it becomes 5; one that enters afterwards
  // starts from 5 and is not woken by that broadcast.
  const auto generation = generation_;
  ++waiters_;
  bool woken = wait_until(lock, cv_, deadline, [&] { return permit_ || generation_ != generation; });
  --waiters_;
  if (!woken) return false;
  // After a broadcast, a pending permit stays for a later wait.
  if (generation_ == generation) permit_ = false;  // woken by the permit: consume it
  return true;
}

std::size_t WakeSignal::waiters() const {
  std::lock_guard lock(mutex_);
  return waiters_;
}

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled.exchange(true)) return;
    // Taken out under the lock and run without it, so a callback may use this token without
    // deadlock.
    callbacks.swap(state_->callbacks);
  }
  state_->cv.notify_all();
  for (auto& callback : callbacks) callback();
}

bool CancellationToken::is_cancelled() const { return state_->cancelled.load(); }

bool CancellationToken::wait(Deadline deadline) const {
  std::unique_lock lock(state_->mutex);
  return wait_until(lock, state_->cv, deadline, [&] { return state_->cancelled.load(); });
}

void CancellationToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    // Tested under the lock that cancel() swaps the list under, so a callback is either in that
    // list or run here.
    if (!state_->cancelled.load()) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

}  // namespace tolvex::core
