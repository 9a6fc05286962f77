#pragma once
// The command dispatcher: the one place where an invocation of the front end is
// matched to its handler.
//
//   CommandRegistry registry;
//   registry.add_async("git_sync", [](CommandCall& call) -> Result<nlohmann::json> {
//     auto workspace_id = TRY(call.param<std::string>("workspaceId"));
//     ...
//   });
//   Dispatcher dispatcher(std::move(registry), services);
//   dispatcher.invoke_handler(std::move(invocation));  // false: "Command {} not found"
//
// Names match byte for byte against the catalogue. Synchronous commands answer
// inside the call, asynchronous ones on the command pool. Every matched
// invocation gets exactly one answer. Synchronous commands never run on the GUI
// thread: invoked there, they go to one serial worker, in invocation order.
// Invocations from pages that are not the application's own are refused.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "command_registry/catalogue.h"
#include "command_registry/params.h"
#include "core/result.h"

namespace tolvex::state {
class AppState;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::command_registry {

class MenuItemRegistry;

using CommandAnswer = Result<nlohmann::json>;

// One call of the front end, as the shell hands it over.
struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();  // camelCase keys
  bool bytes_payload = false;  // the call sent raw bytes instead of a JSON object
  std::string window_label;    // window that holds the calling page
  std::string webview_label;
  std::string origin;          // origin or URL of the calling page
  // Receives the one answer: a JSON value, or an error string that rejects
  // the caller's promise. Called on any thread.
  std::function<void(CommandAnswer)> reply;
};

// What the application supplies to handlers besides the JSON arguments.
struct CommandServices {
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  std::shared_ptr<MenuItemRegistry> menu;
  // Re-applies the pet window's empty chrome when it exists (the shell's).
  std::function<void()> scrub_pet_window;
  // Sends one method to the daemon in remote mode and answers its result
  // (the remote backend client's call_remote); unset until that client exists.
  std::function<Result<nlohmann::json>(std::string_view method, const nlohmann::json& params)> call_remote;
};

// The view of one invocation that a handler gets.
class CommandCall {
 public:
  CommandCall(const Invocation& invocation, const CommandServices& services)
      : invocation_(invocation), services_(services) {}

  std::string_view command() const { return invocation_.command; }
  const nlohmann::json& args() const { return invocation_.args; }
  std::string_view window_label() const { return invocation_.window_label; }
  std::string_view webview_label() const { return invocation_.webview_label; }
  const CommandServices& services() const { return services_; }

  // A required parameter under its camelCase key.
  template <class T>
  Result<T> param(std::string_view key) const {
    return types::record_from_argument<T>(command(), key, args_view());
  }

  // An optional parameter: a missing key and null both read as nothing.
  template <class T>
  Result<std::optional<T>> optional_param(std::string_view key) const {
    return types::optional_argument<T>(command(), key, args_view());
  }

  // The managed state; an error when the application runs without one.
  Result<std::shared_ptr<state::AppState>> state() const;

 private:
  types::CommandArgs args_view() const {
    return invocation_.bytes_payload ? types::CommandArgs::raw_bytes() : types::CommandArgs(invocation_.args);
  }

  const Invocation& invocation_;
  const CommandServices& services_;
};

using CommandHandler = std::function<CommandAnswer(CommandCall&)>;

// Handlers by command name. Only catalogue names can be registered, each with
// its catalogue kind.
class CommandRegistry {
 public:
  // Registers a synchronous command; an error when the name is not in the
  // catalogue, is asynchronous there, or is registered already.
  Status add_sync(std::string_view name, CommandHandler handler);
  Status add_async(std::string_view name, CommandHandler handler);

  bool has(std::string_view name) const;
  std::size_t size() const { return handlers_.size(); }

 private:
  friend class Dispatcher;
  struct Entry {
    CommandKind kind;
    CommandHandler handler;
  };
  Status add(std::string_view name, CommandKind kind, CommandHandler handler);
  std::unordered_map<std::string_view, Entry> handlers_;  // keys point into the catalogue
};

class Dispatcher {
 public:
  struct Options {
    // Whether a calling page's origin belongs to the application; by default
    // app_context::is_app_origin.
    std::function<bool(std::string_view)> origin_allowed;
  };

  Dispatcher(CommandRegistry registry, CommandServices services, Options options = {});
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The shell calls this once the GUI loop runs there; synchronous commands
  // invoked on that thread are then handed to the serial worker.
  void set_gui_thread(std::thread::id id);

  // True when the name matched and the invocation was answered or handed to
  // its handler (which answers through invocation.reply); false when nothing
  // matched, in which case the shell answers not_found_message(name).
  bool invoke_handler(Invocation invocation);

  bool has(std::string_view name) const;
  const CommandServices& services() const;

 private:
  struct Core;
  struct SyncWorker;
  // Shared with running tasks, so a task never outlives what it uses.
  std::shared_ptr<const Core> core_;
  std::optional<std::thread::id> gui_thread_;
  std::unique_ptr<SyncWorker> sync_worker_;
};

// "Command {} not found"
std::string not_found_message(std::string_view name);
// The refusal for a page that is not the application's own.
std::string foreign_origin_message(std::string_view name, std::string_view origin);

}  // namespace tolvex::command_registry
