#pragma once
// Where work runs.
//
// - command_pool(): runs command handlers; about one thread per core.
// - blocking_pool(): file, git and process work; grows on demand to a bound and
//   lets idle threads go.
// - spawn_detached(): a task on its own thread, for long waits (a turn, a login)
//   that must not hold a pool thread. Capture shared_ptrs, not raw pointers.
// - TaskGroup: tasks tied to an owner; its destructor waits for them.
//
// A task that throws is logged and dropped; it never takes the process down.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/channel.h"

namespace tolvex::core {

class ThreadPool {
 public:
  struct Options {
    std::string name = "pool";
    std::size_t min_threads = 1;
    std::size_t max_threads = 4;
    Duration idle_timeout = std::chrono::seconds(10);  // threads above min leave after this
  };

  explicit ThreadPool(Options options);
  ~ThreadPool();  // runs what is queued, then joins
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False after shutdown().
  bool post(std::function<void()> task);

  // Runs fn on the pool; the receiver gets its return value, or the message of
  // an exception it threw as Failed.
  template <class F>
  auto submit(F&& fn) -> typename OneShot<std::invoke_result_t<F>>::Receiver;

  void shutdown();
  std::size_t thread_count() const;
  std::size_t queued() const;

 private:
  void worker_loop();
  void spawn_worker_locked();

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // idle workers that left; joined later
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

ThreadPool& command_pool();
ThreadPool& blocking_pool();

template <class F>
auto spawn_blocking(F&& fn) {
  return blocking_pool().submit(std::forward<F>(fn));
}

// Runs fn on a thread of its own, detached. The task owns what it captures.
void spawn_detached(std::string name, std::function<void()> fn);

// Caps the C allocator's per-thread arenas at four for the process. The
// blocking pool runs up to 64 threads and each would keep an arena of freed
// memory of its own: scans of large session logs held more than twice what
// they used. Call first thing in main, before any thread starts.
void limit_allocator_arenas();

// Tasks whose lifetime is bounded by the group's owner. A task may hold its
// owner: when letting go of it ends the owner (and the group), the task's own
// thread is let go and the others are waited for.
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();  // waits for every task
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(std::function<void()> fn);
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
  std::vector<std::thread> threads_;
};

namespace detail {
void log_task_exception(const char* where, const char* what);
}

template <class F>
auto ThreadPool::submit(F&& fn) -> typename OneShot<std::invoke_result_t<F>>::Receiver {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<R>, "submit() needs a value; use post() for void tasks");
  auto [sender, receiver] = OneShot<R>::make();
  auto task = [fn = std::forward<F>(fn),
               sender = std::make_shared<typename OneShot<R>::Sender>(std::move(sender))]() mutable {
    try {
      sender->send(fn());
    } catch (const std::exception& e) {
      sender->fail(e.what());
    } catch (...) {
      sender->fail("unknown error");
    }
  };
  if (!post(std::move(task))) {
    // A stopped pool drops the task; its sender closes the receiver.
  }
  return receiver;
}

}  // namespace tolvex::core
