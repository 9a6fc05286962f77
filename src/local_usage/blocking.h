#pragma once
// Runs a reader's work on the blocking pool and waits for its answer.

#include <string>
#include <string_view>
#include <type_traits>

#include "core/deadline.h"
#include "core/executor.h"
#include "core/result.h"

namespace tolvex::local_usage {

// fn answers a Result; a task that throws answers its text, one that does not
// end by the deadline answers timeout_text.
template <class F>
auto run_blocking(F&& fn, core::Deadline deadline = core::Deadline::infinity(),
                  std::string_view timeout_text = "blocking task timed out") -> std::invoke_result_t<F> {
  auto result = core::spawn_blocking(std::forward<F>(fn)).wait(deadline);
  if (result) return std::move(*result);
  if (result.error().kind == core::OneShotError::Timeout) return Err(std::string(timeout_text));
  return Err(result.error().message.empty() ? std::string("blocking task failed") : result.error().message);
}

}  // namespace tolvex::local_usage
