#pragma once
// Threads of long commands (engine turns: forwarders, send tasks, pool
// syncs, synchronous sends; chat streams). Each runs on its own; at exit the program
// stops them (a forwarder notices within kTurnThreadStopCheck) and waits a
// bounded time for them.
//
//   auto threads = std::make_shared<TurnThreads>();
//   threads->spawn([threads] { while (!threads->stopping()) ...; });
//   threads->shutdown(core::Deadline::after(std::chrono::seconds(2)));

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "core/deadline.h"

namespace tolvex::core {

// How often a waiting forwarder looks whether the program is stopping.
inline constexpr core::NamedTimeout kTurnThreadStopCheck{"engine.turn_thread_stop_check",
                                                         std::chrono::milliseconds(200)};

// How long the exit waits for the turn threads.
inline constexpr core::NamedTimeout kTurnThreadsExitWait{"engine.turn_threads_exit_wait", std::chrono::seconds(1)};

class TurnThreads {
 public:
  struct State;  // opaque

  TurnThreads();
  ~TurnThreads();
  TurnThreads(const TurnThreads&) = delete;
  TurnThreads& operator=(const TurnThreads&) = delete;

  // Starts fn on a thread of its own; false (and fn not run) once stopping.
  bool spawn(std::function<void()> fn);
  bool stopping() const;
  std::size_t running() const;
  // The running threads that are not lingering: the turns still at work.
  std::size_t busy() const;

  // Held by a thread whose turn has finished while it waits a little longer
  // for the turn's late extras (a context figure after the answer): it still
  // runs, but is no work a person would wait for.
  class Lingering {
   public:
    explicit Lingering(const TurnThreads& threads);
    ~Lingering();
    Lingering(const Lingering&) = delete;
    Lingering& operator=(const Lingering&) = delete;

   private:
    std::shared_ptr<State> state_;
  };
  // Called on a turn thread whose turn has been answered and which goes on
  // with the turn's after-work (a context probe, warming the next child):
  // from here to its end the thread lingers. Does nothing on other threads.
  static void linger_rest_of_this_thread();
  // Refuses new threads, asks the running ones to stop and waits for them
  // until the deadline; the ones still running then are let go.
  void shutdown(core::Deadline deadline);
  // Waits until no thread runs (tests, benchmarks); false at the deadline.
  bool wait_idle(core::Deadline deadline) const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvex::core
