#pragma once
// The daemon's method table and the dispatcher over it.
//
// The table lists every method name a client may call, with the connection
// channel it belongs to. The functions a module binds once (command_registry/
// binder.h) are served under the names the table lists (bind_served); the
// daemon's own (ping) are bound here by name.
//
// A listed name without a handler answers that the daemon does not serve it
// yet; tests/daemon/unserved_methods.txt lists those names.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "command_registry/answer.h"
#include "command_registry/invocation.h"
#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::daemon {

// The version under which the daemon introduces itself to Codex app-server.
inline constexpr std::string_view kClientVersion = "daemon-0.3.0";
// What the daemon hands a Codex session that a settings change restarts or a
// reload starts anew.
inline constexpr std::string_view kReleaseClientVersion = "0.3.0";

// Which authenticated connections may call a method.
enum class MethodChannel { Control, ClaudePty, Both };

struct MethodSpec {
  std::string_view name;
  MethodChannel channel;
};

// All method names, in the order of their groups.
std::span<const MethodSpec> method_table();
const MethodSpec* find_method(std::string_view name);
// The longest name of the table; longer names match nothing.
std::size_t longest_method_name();

// One request as a handler sees it.
struct MethodCall {
  std::string_view method;
  const nlohmann::json& params;  // null when the request had none
  std::string_view connection_id;
  std::string_view client_version = kClientVersion;
};

// The answer is the "result" text as the record layer wrote it.
using MethodAnswer = command_registry::AnswerValue;
using MethodHandler = std::function<Result<MethodAnswer>(const MethodCall&)>;
// A handler whose answer may come later, from any thread, through the reply
// (which answers kNoAnswerMessage when dropped unanswered). It reads what it
// needs of the call before it returns.
using MethodLater = std::function<void(const MethodCall&, command_registry::Reply)>;

// Where a handler runs: on the socket thread (only for answers that touch
// nothing), on the command pool, or on the blocking pool (file, git and
// process work).
enum class MethodRunner { Inline, CommandPool, BlockingPool };

class MethodBindings {
 public:
  struct Binding {
    MethodHandler handler;
    MethodRunner runner;
    MethodLater later;  // instead of a handler
  };

  // An error when the name is not in the table or is bound already.
  Status bind(std::string_view name, MethodHandler handler, MethodRunner runner = MethodRunner::CommandPool);
  // The same for a handler that answers through its reply; never inline.
  Status bind_later(std::string_view name, MethodLater handler, MethodRunner runner = MethodRunner::CommandPool);
  // Every typed function of the binder whose name the table lists, on the
  // blocking pool, its parameters read with the daemon's texts
  // (rpc_params.h); a function that answers later keeps its request in
  // flight until it does, and one that answers nothing answers {"ok":true}.
  // Commands bound with the call itself are not served.
  Status bind_served(const command_registry::Binder& binder);
  const Binding* find(std::string_view name) const;
  // Table names without a handler, in table order.
  std::vector<std::string_view> unbound() const;

 private:
  std::unordered_map<std::string_view, Binding> bindings_;  // keys point into the table
};

// "unknown method: " + name, a name longer than the table's longest cut to
// that length and marked with "…"
std::string unknown_method_message(std::string_view name);
// The answer of a listed method that has no handler in this build.
std::string unserved_method_message(std::string_view name);

// Matches the name exactly and runs its handler here, on the calling thread.
// Never throws: a handler's exception becomes the error text. A handler that
// answers later is not run here (an error says so).
Result<MethodAnswer> handle_rpc_request(const MethodBindings& methods, const MethodCall& call);
// The same for every kind of handler: the answer goes to `reply`, now or,
// for a handler that answers later, from whichever thread finishes the work.
void serve_rpc_request(const MethodBindings& methods, const MethodCall& call, command_registry::Reply reply);

}  // namespace tolvex::daemon
