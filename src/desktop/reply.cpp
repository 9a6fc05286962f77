/*
 * Passes a command's answer to its sink at most once, however many copies of the Reply exist,
 * because they share one State.
 */
#include <atomic>
#include <mutex>

#include "desktop/shell_types.h"

namespace tolvex::desktop {

struct Reply::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  // Dropping the last copy unanswered sends an error, so the caller is not left waiting.
  ~State() {
    if (!done.exchange(true) && sink) sink(Err("command finished without an answer"));
  }
  Sink sink;
  std::atomic<bool> done{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Reply::operator()(Result<nlohmann::json> answer) const {
  // The atomic exchange lets one of several racing threads through.
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(answer));
}

bool Reply::answered() const { return !state_ || state_->done.load(); }

}  // namespace tolvex::desktop
