/*
 * Implements the shared one-shot answer slot and the access to an invocation's arguments.
 */
#include "command_registry/invocation.h"

#include <atomic>

#include <nlohmann/json.hpp>

namespace tolvex::command_registry {

struct Reply::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    // The exchange keeps the fallback error from following an answer already sent.
    if (!done.exchange(true) && sink) sink(Err(std::string(kNoAnswerMessage)));
  }
  Sink sink;
  std::atomic<bool> done{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Reply::operator()(CommandAnswer answer) const {
  // Of several threads answering at once, the exchange lets one through; a default-constructed
  // Reply has no slot and drops the answer.
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(answer));
}

bool Reply::answered() const { return !state_ || state_->done.load(); }

const nlohmann::json& Invocation::arguments() const {
  static const nlohmann::json empty = nlohmann::json::object();
  return args ? *args : empty;
}

void Invocation::set_arguments(nlohmann::json value) {
  args = std::make_shared<const nlohmann::json>(std::move(value));
}

}  // namespace tolvex::command_registry
