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
#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::daemon {

// The version under which the daemon introduces itself to Codex app-server.
inline constexpr std::string_view kClientVersion = "daemon-0.3.0";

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

// Where a handler runs: on the socket thread (only for answers that touch
// nothing), on the command pool, or on the blocking pool (file, git and
// process work).
enum class MethodRunner { Inline, CommandPool, BlockingPool };

class MethodBindings {
 public:
  struct Binding {
    MethodHandler handler;
    MethodRunner runner;
  };

  // An error when the name is not in the table or is bound already.
  Status bind(std::string_view name, MethodHandler handler, MethodRunner runner = MethodRunner::CommandPool);
  // Every typed function of the binder whose name the table lists, on the
  // blocking pool, its parameters read with the daemon's texts
  // (rpc_params.h). Commands bound with the call itself are not served.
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
// Never throws: a handler's exception becomes the error text.
Result<MethodAnswer> handle_rpc_request(const MethodBindings& methods, const MethodCall& call);

}  // namespace tolvex::daemon
