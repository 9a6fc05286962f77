/*
 * Keeps a mutex-guarded list of steps and runs a copy of it on a detached thread while the caller
 * waits with a deadline. The two sides share a small state block holding the finished flag and the
 * name of the current step.
 */
#include "desktop/exit_cleanup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"

namespace tolvex::desktop {
namespace {

struct Step {
  ExitPhase phase;
  std::string name;
  std::function<void()> run;
};

std::mutex g_mutex;
std::vector<Step> g_steps;

}  // namespace

void register_exit_step(ExitPhase phase, std::string name, std::function<void()> step) {
  std::lock_guard lock(g_mutex);
  g_steps.push_back({phase, std::move(name), std::move(step)});
}

void clear_exit_steps() {
  std::lock_guard lock(g_mutex);
  g_steps.clear();
}

bool run_exit_cleanup(bool force_runtime_cleanup) {
  std::vector<Step> steps;
  {
    std::lock_guard lock(g_mutex);
    // The order of this list decides the order of the phases. Steps registered as Terminals A,
    // Sessions B, Sessions C run as B, C, A.
    for (auto phase : {ExitPhase::Sessions, ExitPhase::ManagedRuntimes, ExitPhase::Terminals}) {
      if (phase == ExitPhase::ManagedRuntimes && !force_runtime_cleanup) continue;
      for (auto& step : g_steps)
        if (step.phase == phase) steps.push_back(step);
    }
  }
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::string current;
  };
  // Shared ownership lets a thread left behind after the deadline go on using the state once this
  // function has returned.
  auto state = std::make_shared<State>();
  std::thread([state, steps = std::move(steps)] {
    for (auto& step : steps) {
      {
        std::lock_guard lock(state->mutex);
        state->current = step.name;
      }
      try {
        step.run();
      } catch (const std::exception& e) {
        log::warn("[exit] step {} failed: {}", step.name, e.what());
      } catch (...) {
        log::warn("[exit] step {} failed", step.name);
      }
    }
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->cv.notify_all();
  }).detach();
  std::unique_lock lock(state->mutex);
  if (core::wait_until(lock, state->cv, core::Deadline::after(kExitCleanupTimeout.get()),
                       [&] { return state->done; }))
    return true;
  // The lock is held again after the wait, so the step name can be read here while the worker may
  // still be running.
  log::warn("[exit] clean-up did not finish in time (at step {}); exiting anyway", state->current);
  return false;
}

}  // namespace tolvex::desktop
