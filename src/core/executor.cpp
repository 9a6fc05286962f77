/*
 * Runs tasks on pool workers, detached threads or threads owned by a group, and logs what they
 * throw. A pool's queue, counters and thread list share one mutex: post() queues a task and adds a
 * worker when too few are idle, and a worker that leaves records its id so that a later spawn can
 * join it. A thread-local pointer ties each worker to its pool, which lets callers avoid waiting
 * on their own queue. The last functions tune the allocator and end the process.
 */
#include "core/executor.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>

#include "core/log.h"

namespace tolvex::core {

namespace detail {
void log_task_exception(const char* where, const char* what) {
  log::error("[executor] task in {} threw: {}", where, what);
}
}  // namespace detail

namespace {
// The pool whose worker this thread is, if any.
thread_local const ThreadPool* current_pool = nullptr;

// Catches everything, because an exception that leaves a thread's function calls std::terminate.
void run_guarded(const std::string& where, const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    detail::log_task_exception(where.c_str(), e.what());
  } catch (...) {
    detail::log_task_exception(where.c_str(), "unknown error");
  }
}
}  // namespace

ThreadPool::ThreadPool(Options options) : options_(std::move(options)) {
  // With a limit of zero no worker could start, and queued tasks would wait forever.
  if (options_.max_threads == 0) options_.max_threads = 1;
  options_.min_threads = std::min(options_.min_threads, options_.max_threads);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < options_.min_threads; ++i) spawn_worker_locked();
}

ThreadPool::~ThreadPool() { shutdown(); }

// The caller holds mutex_.
void ThreadPool::spawn_worker_locked() {
  // Join workers that left while idle; they no longer need the lock.
  for (auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [&](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      // Joining under the lock cannot deadlock: a worker adds its id while holding mutex_, so
      // seeing the id here means it has let go.
      it->join();
      threads_.erase(it);
    }
  }
  finished_.clear();
  // Counted here, not in the new thread, so the next post() already sees it when checking the
  // limit.
  ++live_;
  threads_.emplace_back([this] { worker_loop(); });
}

bool ThreadPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
    // Compared with the queue's length because a notified worker counts as idle until it wakes.
    // With one idle worker, a first post finds 1 < 1 false and starts none; a second right after
    // finds 1 < 2 and starts one.
    if (idle_ < queue_.size() && live_ < options_.max_threads) spawn_worker_locked();
  }
  cv_.notify_one();
  return true;
}

void ThreadPool::worker_loop() {
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool has_work = cv_.wait_for(lock, options_.idle_timeout,
                                 [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    // The queue is checked before stopping_, so tasks queued before a shutdown still run.
    if (queue_.empty()) {
      // live_ includes this worker. With a minimum of 1 and two idle workers, the first to time
      // out sees 2 > 1 and leaves; the other sees 1 > 1 and stays.
      if (stopping_ || (!has_work && live_ > options_.min_threads)) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Released while the task runs, so other workers can proceed and the task can post to this
    // pool.
    lock.unlock();
    run_guarded(options_.name, task);
    task = nullptr;  // captured state dies outside the lock
    lock.lock();
  }
  --live_;
  finished_.push_back(std::this_thread::get_id());
}

void ThreadPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taken out under the lock but joined without it, since workers need mutex_ to finish. post()
    // refuses tasks from here on, so no thread is added after the swap, and a second call finds
    // none to join.
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // a task shutting down its own pool
    } else if (t.joinable()) {
      t.join();
    }
  }
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

bool ThreadPool::is_current() const { return current_pool == this; }

std::size_t ThreadPool::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

ThreadPool& command_pool() {
  // Never destroyed: tasks may still run while static objects are torn down.
  static auto* pool = new ThreadPool({.name = "command",
                                      .min_threads = 0,
                                      .max_threads = std::max(4u, std::thread::hardware_concurrency())});
  return *pool;
}

ThreadPool& blocking_pool() {
  static auto* pool = new ThreadPool({.name = "blocking", .min_threads = 0, .max_threads = 64});
  return *pool;
}

namespace detail {
// The thread passes is_current() for the pool, so nested run() calls treat it as a worker, but it
// is not in live_ and shutdown() does not join it.
void run_as_pool_thread(const ThreadPool* pool, std::function<void()> fn) {
  std::thread([pool, fn = std::move(fn)] {
    current_pool = pool;
    run_guarded("nested task", fn);
  }).detach();
}
}  // namespace detail

void spawn_detached(std::string name, std::function<void()> fn) {
  std::thread([name = std::move(name), fn = std::move(fn)] { run_guarded(name, fn); }).detach();
}

TaskGroup::~TaskGroup() { wait(); }

void TaskGroup::spawn(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  ++running_;
  threads_.emplace_back([this, fn = std::move(fn)] {
    run_guarded("task group", fn);
    std::lock_guard inner(mutex_);
    --running_;
    cv_.notify_all();
  });
}

void TaskGroup::wait() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Joined outside the lock, because each task takes mutex_ as it finishes. Tasks spawned after
    // this swap are left for the next wait().
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    if (!t.joinable()) continue;
    // A task whose captures held the group's owner may end the owner, and so
    // the group, on its own thread: that thread is past its task already.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

void limit_allocator_arenas() { (void)::mallopt(M_ARENA_MAX, 4); }

// Setting the threshold explicitly also turns off glibc's dynamic adjustment, so it stays at 4
// MiB.
void return_large_blocks_when_freed() { (void)::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024); }

}  // namespace tolvex::core

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __lsan_do_leak_check(void);  // NOLINT: the sanitizer's own name
#endif

namespace tolvex::core {

void end_process(int code) {
  // _exit neither flushes stdio buffers nor runs exit handlers, so the flush, and the leak check
  // below, have to be called by hand.
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  ::_exit(code);
}

}  // namespace tolvex::core
