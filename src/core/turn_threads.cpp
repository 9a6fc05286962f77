#include "core/turn_threads.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <thread>

#include "core/log.h"

namespace tolvex::core {

struct TurnThreads::State {
  mutable std::mutex mutex;
  mutable std::condition_variable idle;
  // Also read without the lock by every waiting forwarder.
  std::atomic<bool> stopping{false};
  std::size_t running = 0;
  std::size_t lingering = 0;
  // Threads that ended and wait to be joined.
  std::list<std::thread> finished;
  std::list<std::thread> threads;
};

namespace {
// The state of the turn thread running on this thread, and whether it lingers.
thread_local TurnThreads::State* t_state = nullptr;
thread_local bool t_lingering = false;
}  // namespace

TurnThreads::TurnThreads() : state_(std::make_shared<State>()) {}

TurnThreads::~TurnThreads() { shutdown(core::Deadline::zero()); }

bool TurnThreads::spawn(std::function<void()> fn) {
  std::list<std::thread> done;
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) return false;
  done.swap(state_->finished);
  ++state_->running;
  state_->threads.emplace_back();
  auto it = std::prev(state_->threads.end());
  // The thread moves itself to `finished` when it ends, so the next spawn
  // joins it; the state outlives a thread let go at shutdown.
  *it = std::thread([state = state_, it, fn = std::move(fn)] {
    t_state = state.get();
    try {
      fn();
    } catch (const std::exception& e) {
      log::error("[threads] turn thread failed: {}", e.what());
    }
    std::lock_guard guard(state->mutex);
    if (t_lingering) --state->lingering;
    t_state = nullptr;
    if (!state->stopping) state->finished.splice(state->finished.end(), state->threads, it);
    --state->running;
    state->idle.notify_all();
  });
  lock.unlock();
  for (auto& t : done)
    if (t.joinable()) t.join();
  return true;
}

void TurnThreads::linger_rest_of_this_thread() {
  if (!t_state || t_lingering) return;
  std::lock_guard lock(t_state->mutex);
  ++t_state->lingering;
  t_lingering = true;
}

bool TurnThreads::stopping() const { return state_->stopping.load(std::memory_order_acquire); }

std::size_t TurnThreads::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

std::size_t TurnThreads::busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->running - std::min(state_->lingering, state_->running);
}

TurnThreads::Lingering::Lingering(const TurnThreads& threads) : state_(threads.state_) {
  std::lock_guard lock(state_->mutex);
  ++state_->lingering;
}

TurnThreads::Lingering::~Lingering() {
  std::lock_guard lock(state_->mutex);
  --state_->lingering;
}

bool TurnThreads::wait_idle(core::Deadline deadline) const {
  std::unique_lock lock(state_->mutex);
  return core::wait_until(lock, state_->idle, deadline, [&] { return state_->running == 0; });
}

void TurnThreads::shutdown(core::Deadline deadline) {
  std::list<std::thread> threads;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    bool idle = core::wait_until(lock, state_->idle, deadline, [&] { return state_->running == 0; });
    if (!idle) log::warn("[threads] {} turn thread(s) still running at exit", state_->running);
    threads.splice(threads.end(), state_->finished);
    threads.splice(threads.end(), state_->threads);
    for (auto& t : threads) {
      if (!t.joinable()) continue;
      if (!idle && t.get_id() != std::this_thread::get_id()) {
        // A thread that still runs keeps the state; joining it could hang exit.
        t.detach();
      }
    }
  }
  for (auto& t : threads) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

}  // namespace tolvex::core
