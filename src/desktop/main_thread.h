#pragma once
// The GTK main loop owns every window; other threads reach it only by posting.

#include <functional>
#include <memory>
#include <type_traits>

#include "core/channel.h"
#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::desktop {

// How long a thread waits for the main loop to run a task it posted.
inline const core::NamedTimeout kMainThreadCallTimeout{"desktop.main_thread_call",
                                                       std::chrono::seconds(5)};

void mark_main_thread();  // the thread that runs the GTK loop
bool on_main_thread();

// Queues fn on the main loop without waiting.
void post_to_main(std::function<void()> fn);

// Runs fn on the main loop and returns its value; runs it in place when called
// on the main thread. Fails when the loop does not run it in time (it may be
// blocked, e.g. during the exit clean-up); fn then runs later or not at all,
// so it must own what it captures.
template <class F>
auto call_on_main(F&& fn) -> Result<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) {
    if constexpr (std::is_void_v<R>) {
      fn();
      return {};
    } else {
      return fn();
    }
  }
  using Value = std::conditional_t<std::is_void_v<R>, bool, R>;
  auto [sender, receiver] = core::OneShot<Value>::make();
  post_to_main([done = std::make_shared<typename core::OneShot<Value>::Sender>(std::move(sender)),
                fn = std::forward<F>(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      done->send(true);
    } else {
      done->send(fn());
    }
  });
  auto answer = receiver.wait(core::Deadline::after(kMainThreadCallTimeout.get()));
  if (!answer) return Err("the window system did not answer in time");
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::move(*answer);
  }
}

}  // namespace tolvex::desktop
