#pragma once
// The command dispatcher: the one place where an invocation of the front end
// (or of a remote client) is matched to its handler and answered.
//
//   CommandRegistry registry;
//   TRY(registry.add_bindings(binder));  // the modules' bindings (binder.h)
//   Dispatcher dispatcher(std::move(registry), services, options);
//   dispatcher.invoke(std::move(invocation));  // always answered
//
// Catalogue names match byte for byte. Synchronous commands answer inside the
// call, asynchronous ones on the command pool. Synchronous commands never run
// on the GUI thread: invoked there, they go to one serial worker, in
// invocation order, each holding it at most kSyncCommandHoldTimeout.
// Invocations from pages that are not the application's own are refused. The
// shell's own commands ("plugin:<group>|<name>") go through the same table,
// after the window capability allows them.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "command_registry/answer.h"
#include "command_registry/binder.h"
#include "command_registry/catalogue.h"
#include "command_registry/invocation.h"
#include "command_registry/params.h"
#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::command_registry {

// How long a dispatcher that is going away waits for the commands it started.
inline const core::NamedTimeout kDispatcherDrainTimeout{"command_registry.drain", std::chrono::seconds(5)};
// How long one synchronous command holds the serial worker before the
// commands behind it run (it answers when it ends).
inline const core::NamedTimeout kSyncCommandHoldTimeout{"command_registry.sync_hold", std::chrono::seconds(5)};

// The view of one invocation that a handler gets.
class CommandCall {
 public:
  CommandCall(const Invocation& invocation, const CommandServices& services)
      : invocation_(invocation), services_(services) {}

  std::string_view command() const { return invocation_.command; }
  const nlohmann::json& args() const { return invocation_.arguments(); }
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

  // An optional parameter with a default for a missing key or null.
  template <class T>
  Result<T> param_or(std::string_view key, T fallback) const {
    auto value = TRY(optional_param<T>(key));
    return value ? std::move(*value) : std::move(fallback);
  }

  // Takes the answer over: the handler's own return value is then only sent
  // when it is an error, and the handler (or whoever it hands the reply to)
  // answers later through the returned reply, exactly once.
  Reply defer() {
    deferred_ = true;
    return invocation_.reply;
  }
  bool deferred() const { return deferred_; }

  // The arguments as the record layer reads them (raw bytes read as no value).
  types::CommandArgs args_view() const {
    return invocation_.bytes_payload ? types::CommandArgs::raw_bytes() : types::CommandArgs(invocation_.arguments());
  }

 private:

  const Invocation& invocation_;
  const CommandServices& services_;
  bool deferred_ = false;
};

// "plugin:" — the prefix of the shell's own commands.
inline constexpr std::string_view kShellCommandPrefix = "plugin:";

// Handlers by command name. Catalogue names are registered with their
// catalogue kind; the shell's own commands by their "plugin:" name.
class CommandRegistry {
 public:
  // Registers a synchronous command; an error when the name is not in the
  // catalogue, is asynchronous there, or is registered already.
  Status add_sync(std::string_view name, CommandHandler handler);
  Status add_async(std::string_view name, CommandHandler handler);
  // A shell command ("plugin:<group>|<name>"); it runs on the command pool.
  Status add_shell_command(std::string name, CommandHandler handler);
  // Every binding of the binder, under its catalogue kind; typed functions
  // read their parameters with the "invalid args" texts.
  Status add_bindings(const Binder& binder);

  bool has(std::string_view name) const;
  std::size_t size() const { return handlers_.size(); }

 private:
  friend class Dispatcher;
  struct Entry {
    CommandKind kind;
    CommandHandler handler;
  };
  Status add(std::string_view name, CommandKind kind, CommandHandler handler);
  // Keys point into the catalogue, or into shell_names_.
  std::unordered_map<std::string_view, Entry> handlers_;
  std::vector<std::unique_ptr<std::string>> shell_names_;
};

class Dispatcher {
 public:
  struct Options {
    // Whether a calling page's origin belongs to the application.
    std::function<bool(std::string_view origin)> origin_allowed;
    // Whether a window's page may call a shell command; `local` is whether
    // the page is one of the application's own. Unset: none may.
    std::function<bool(std::string_view command, std::string_view window_label, bool local)> shell_command_allowed;
  };

  // options.origin_allowed is required.
  Dispatcher(CommandRegistry registry, CommandServices services, Options options);
  // Refuses new invocations and waits (up to kDispatcherDrainTimeout) for the
  // commands it started.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Refuses new invocations from now on (they are answered that the
  // application is shutting down); the running ones go on.
  void close();
  // True once no command it started is running, at the latest at `deadline`.
  bool wait_drained(core::Deadline deadline);

  // The shell calls this once the GUI loop runs there; synchronous commands
  // invoked on that thread are then handed to the serial worker.
  void set_gui_thread(std::thread::id id);

  // Answers every invocation exactly once: through its handler, or with
  // not_found_message(name) when no handler has the name.
  void invoke(Invocation invocation);

  bool has(std::string_view name) const;
  const CommandServices& services() const;

 private:
  // False when no handler has the name.
  bool invoke_handler(Invocation invocation);

  struct Core;
  struct SyncWorker;
  // Shared with running tasks, so a task never outlives what it uses.
  std::shared_ptr<Core> core_;
  std::optional<std::thread::id> gui_thread_;
  std::unique_ptr<SyncWorker> sync_worker_;
};

// "Command {} not found"
std::string not_found_message(std::string_view name);
// The refusal for a page that is not the application's own.
std::string foreign_origin_message(std::string_view name, std::string_view origin);

}  // namespace tolvex::command_registry
