#pragma once
// One call of a named command, as a transport (the webview bridge, the
// daemon's connection, a test) hands it to the dispatcher, and the one answer
// it gets.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "command_registry/answer.h"

namespace tolvex::command_registry {

// The answer slot of one invocation. Copies share one slot: the first answer
// goes to the caller, later ones are dropped, and when the last copy goes
// away unanswered the caller gets an error instead of a promise that never
// settles. Callable from any thread.
class Reply {
 public:
  using Sink = std::function<void(CommandAnswer)>;
  Reply() = default;
  Reply(Sink sink);  // NOLINT: a lambda is a reply
  template <class F>
    requires(std::is_invocable_v<F&, CommandAnswer> && !std::is_same_v<std::decay_t<F>, Reply> &&
             !std::is_same_v<std::decay_t<F>, Sink>)
  Reply(F fn) : Reply(Sink(std::move(fn))) {}  // NOLINT

  void operator()(CommandAnswer answer) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// "command finished without an answer"
inline constexpr std::string_view kNoAnswerMessage = "command finished without an answer";

struct Invocation {
  std::string command;
  // The arguments object (camelCase keys); shared so an invocation moves
  // between threads without copying it.
  std::shared_ptr<const nlohmann::json> args;
  bool bytes_payload = false;  // the call sent raw bytes instead of a JSON object
  std::string window_label;    // window that holds the calling page
  std::string webview_label;
  std::string origin;          // origin or URL of the calling page
  Reply reply;

  // The arguments, or an empty object when none were given.
  const nlohmann::json& arguments() const;
  void set_arguments(nlohmann::json value);
};

// Hands an invocation to its command; the invocation is always answered.
using InvocationHandler = std::function<void(Invocation)>;

}  // namespace tolvex::command_registry
