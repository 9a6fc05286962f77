#pragma once
// Where work runs.
//
// - command_pool(): runs command handlers; about one thread per core.
// - blocking_pool(): file, git and process work; grows on demand to a bound and
//   lets idle threads go.
// - spawn_detached(): a task on its own thread, for long waits (a turn, a login)
//   that must not hold a pool thread. Capture shared_ptrs, not raw pointers.
// - TaskGroup: tasks tied to an owner; its destructor waits for them.
// - run_blocking() / fan_out(): work handed to the blocking pool and waited
//   for. A thread of that pool never waits for a task queued on it: it runs
//   the task itself, so a burst of calls that each wait on the pool cannot
//   hold every thread waiting for work queued behind them.
//
// A task that throws is logged and dropped; it never takes the process down.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/channel.h"
#include "core/result.h"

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

  // Runs fn on the pool and waits for it until the deadline. Called from a
  // thread of this pool it never queues fn there, where its wait could be for
  // a task queued behind the tasks of other threads that wait the same way:
  // without a deadline it runs fn here, with one on a thread of its own (a
  // stand-in for this pool's), so the deadline holds as it does elsewhere and
  // fn goes on after it, holding what it captured.
  //   auto outcome = pool.run([s = scan_inputs] { return scan(s); }, Deadline::after(5s));
  template <class F>
  auto run(F&& fn, Deadline deadline = Deadline::infinity())
      -> std::expected<std::invoke_result_t<F>, OneShotError>;

  void shutdown();
  std::size_t thread_count() const;
  std::size_t queued() const;
  // Whether the calling thread is one of this pool's workers.
  bool is_current() const;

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

// blocking_pool().run() for work answering a Result: its own answer, the text
// of what it threw, or timeout_text when the deadline passed first (never for
// a run on the caller's own pool thread, which ends when the work does).
template <class F>
auto run_blocking(F&& fn, Deadline deadline = Deadline::infinity(),
                  std::string_view timeout_text = "blocking task timed out") -> std::invoke_result_t<F>;

// The pieces of one job, side by side on a pool; wait(i) answers piece i as
// ThreadPool::run does. A caller on a thread of that pool has the pieces no
// worker has started yet run where no queue holds them: without a deadline
// it runs them all itself, to their end; with one, the piece waited for runs
// on a thread of its own, waited for until the deadline.
//   auto reads = core::fan_out<Read>({[&] { return read(a); }, [&] { return read(b); }});
//   for (std::size_t i = 0; i < reads.size(); ++i) use(reads.wait(i, deadline));
template <class T>
class FanOut {
 public:
  FanOut(ThreadPool& pool, std::vector<std::function<T()>> pieces);
  std::size_t size() const { return receivers_.size(); }
  std::expected<T, OneShotError> wait(std::size_t i, Deadline deadline = Deadline::infinity());

 private:
  struct Piece {
    std::function<T()> fn;
    std::optional<typename OneShot<T>::Sender> sender;
    std::atomic<bool> taken{false};
  };
  struct Pieces {
    std::unique_ptr<Piece[]> items;
    std::size_t count = 0;
    void run(std::size_t i);
  };

  ThreadPool& pool_;
  std::shared_ptr<Pieces> pieces_;  // shared with the queued tasks, which may outlive this
  std::vector<typename OneShot<T>::Receiver> receivers_;
};

template <class T>
FanOut<T> fan_out(std::vector<std::function<T()>> pieces) {
  return FanOut<T>(blocking_pool(), std::move(pieces));
}

// Runs fn on a thread of its own, detached. The task owns what it captures.
void spawn_detached(std::string name, std::function<void()> fn);

// Caps the C allocator's per-thread arenas at four for the process. The
// blocking pool runs up to 64 threads and each would keep an arena of freed
// memory of its own: scans of large session logs held more than twice what
// they used. Call first thing in main, before any thread starts.
void limit_allocator_arenas();

// Blocks of 4 MiB and more get pages of their own, given back to the system
// when freed. By default the allocator raises that bound to the largest
// block freed so far, and a burst of large requests to a server then stays
// in its heap after they are answered. Call first thing in main.
void return_large_blocks_when_freed();

// Ends the process once a program has shut down in order. The pools' threads
// are never joined and may still run a task, so the static objects such a
// task could touch are not torn down under it: standard streams are flushed,
// a leak-checking build checks, and the process exits with `code`.
[[noreturn]] void end_process(int code);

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
// Runs fn on a detached thread that counts as one of `pool`'s own.
void run_as_pool_thread(const ThreadPool* pool, std::function<void()> fn);

// fn's value, or what it threw as the pool's receiver would report it.
template <class F>
auto run_here(F& fn) -> std::expected<std::invoke_result_t<F&>, OneShotError> {
  using Outcome = std::expected<std::invoke_result_t<F&>, OneShotError>;
  try {
    return Outcome(std::in_place, fn());
  } catch (const std::exception& e) {
    return std::unexpected(OneShotError{OneShotError::Failed, e.what()});
  } catch (...) {
    return std::unexpected(OneShotError{OneShotError::Failed, "unknown error"});
  }
}
}  // namespace detail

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

template <class F>
auto ThreadPool::run(F&& fn, Deadline deadline) -> std::expected<std::invoke_result_t<F>, OneShotError> {
  if (!is_current()) return submit(std::forward<F>(fn)).wait(deadline);
  if (deadline.is_infinite()) return detail::run_here(fn);
  using R = std::invoke_result_t<F>;
  auto [sender, receiver] = OneShot<R>::make();
  detail::run_as_pool_thread(this, [fn = std::forward<F>(fn),
                                    sender = std::make_shared<typename OneShot<R>::Sender>(std::move(sender))]() mutable {
    auto outcome = detail::run_here(fn);
    if (outcome)
      sender->send(std::move(*outcome));
    else
      sender->fail(std::move(outcome.error().message));
  });
  return receiver.wait(deadline);
}

template <class F>
auto run_blocking(F&& fn, Deadline deadline, std::string_view timeout_text) -> std::invoke_result_t<F> {
  auto outcome = blocking_pool().run(std::forward<F>(fn), deadline);
  if (outcome) return std::move(*outcome);
  if (outcome.error().kind == OneShotError::Timeout) return Err(std::string(timeout_text));
  return Err(outcome.error().message.empty() ? std::string("blocking task failed") : outcome.error().message);
}

template <class T>
void FanOut<T>::Pieces::run(std::size_t i) {
  Piece& piece = items[i];
  if (piece.taken.exchange(true)) return;
  auto outcome = detail::run_here(piece.fn);
  piece.fn = nullptr;  // what it captured goes now, not with the last queued task
  if (outcome)
    piece.sender->send(std::move(*outcome));
  else
    piece.sender->fail(std::move(outcome.error().message));
  piece.sender.reset();
}

template <class T>
FanOut<T>::FanOut(ThreadPool& pool, std::vector<std::function<T()>> pieces)
    : pool_(pool), pieces_(std::make_shared<Pieces>()) {
  pieces_->count = pieces.size();
  pieces_->items = std::make_unique<Piece[]>(pieces.size());
  receivers_.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto [sender, receiver] = OneShot<T>::make();
    pieces_->items[i].fn = std::move(pieces[i]);
    pieces_->items[i].sender.emplace(std::move(sender));
    receivers_.push_back(std::move(receiver));
  }
  for (std::size_t i = 0; i < pieces_->count; ++i) {
    if (pool_.post([pieces = pieces_, i] { pieces->run(i); })) continue;
    // A stopped pool runs nothing: the piece's receiver is closed, as submit's is.
    Piece& piece = pieces_->items[i];
    if (!piece.taken.exchange(true)) {
      piece.fn = nullptr;
      piece.sender.reset();
    }
  }
}

template <class T>
std::expected<T, OneShotError> FanOut<T>::wait(std::size_t i, Deadline deadline) {
  if (pool_.is_current()) {
    if (deadline.is_infinite()) {
      for (std::size_t k = 0; k < pieces_->count; ++k) pieces_->run(k);
    } else if (i < pieces_->count && !pieces_->items[i].taken.load()) {
      // Only the piece waited for: one that hangs holds up no other.
      detail::run_as_pool_thread(&pool_, [pieces = pieces_, i] { pieces->run(i); });
    }
  }
  return receivers_.at(i).wait(deadline);
}

}  // namespace tolvex::core
