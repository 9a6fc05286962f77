#include "command_registry/dispatcher.h"

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "core/log.h"
#include "core/sync.h"

namespace tolvex::command_registry {

std::string not_found_message(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string foreign_origin_message(std::string_view name, std::string_view origin) {
  return fmt::format("Command {} refused: the calling page ({}) is not the application's own",
                     name, origin.empty() ? "unknown origin" : origin);
}

Status CommandRegistry::add(std::string_view name, CommandKind kind, CommandHandler handler) {
  const CatalogueEntry* entry = find_catalogue_entry(name);
  if (!entry) return Errf("{} is not a command of the catalogue", name);
  if (entry->kind != kind)
    return Errf("{} is {} in the catalogue", name, entry->kind == CommandKind::Sync ? "synchronous" : "asynchronous");
  if (handlers_.contains(entry->name)) return Errf("{} is registered already", name);
  handlers_.emplace(entry->name, Entry{kind, std::move(handler)});
  return {};
}

Status CommandRegistry::add_sync(std::string_view name, CommandHandler handler) {
  return add(name, CommandKind::Sync, std::move(handler));
}

Status CommandRegistry::add_async(std::string_view name, CommandHandler handler) {
  return add(name, CommandKind::Async, std::move(handler));
}

Status CommandRegistry::add_shell_command(std::string name, CommandHandler handler) {
  if (!name.starts_with(kShellCommandPrefix) || name.find('|') == std::string::npos)
    return Errf("{} is not a shell command name", name);
  if (handlers_.contains(name)) return Errf("{} is registered already", name);
  shell_names_.push_back(std::make_unique<std::string>(std::move(name)));
  handlers_.emplace(*shell_names_.back(), Entry{CommandKind::Async, std::move(handler)});
  return {};
}

namespace {

// The dispatcher's way of reading a parameter: "invalid args `key` for command
// `name`: cause"; a field that is not required may be missing or null.
class ArgumentReader final : public ParamReader {
 public:
  explicit ArgumentReader(const CommandCall& call) : call_(call) {}
  Status read(const types::FieldSchema& field, void* slot) const override {
    bool present = false;
    return types::detail::read_argument(field.codec(), call_.command(), field.key, call_.args_view(),
                                        field.presence != types::Presence::Required, &present, slot);
  }
  Caller caller() const override { return {call_.window_label(), &call_.services()}; }

 private:
  const CommandCall& call_;
};

}  // namespace

Status CommandRegistry::add_bindings(const Binder& binder) {
  for (const auto& binding : binder.bindings()) {
    const CatalogueEntry* entry = find_catalogue_entry(binding->name);
    if (!entry) return Errf("{} is not a command of the catalogue", binding->name);
    CommandHandler handler = binding->command;
    if (!handler && binding->run_later) {
      handler = [run = binding->run_later](CommandCall& call) -> CommandAnswer {
        TRY(run(ArgumentReader(call), call.defer()));
        return nullptr;
      };
    } else if (!handler) {
      handler = [run = binding->run](CommandCall& call) -> CommandAnswer { return run(ArgumentReader(call)); };
    }
    TRY(add(binding->name, entry->kind, std::move(handler)));
  }
  return {};
}

bool CommandRegistry::has(std::string_view name) const { return handlers_.contains(name); }

// Synchronous commands invoked on the GUI thread run one at a time and in the
// order they came, so the GUI never waits on a file or a lock. `order` keeps
// the order; each command runs on `runners` and `order` waits for it at most
// kSyncCommandHoldTimeout, so one that never ends (a read of a device, a
// stuck peer) delays the commands behind it by that bound, not for ever. It
// still answers when it ends.
struct Dispatcher::SyncWorker {
  // `order` goes first at destruction: what it still runs posts to `runners`.
  core::ThreadPool runners{core::ThreadPool::Options{.name = "sync-command-run", .min_threads = 1, .max_threads = 16}};
  core::ThreadPool order{core::ThreadPool::Options{.name = "sync-commands", .min_threads = 1, .max_threads = 1}};

  bool post(std::string command, std::function<void()> run) {
    return order.post([this, command = std::move(command), run = std::move(run)] {
      auto done = std::make_shared<core::Latch>();
      bool posted = runners.post([run, done] {
        run();
        done->notify();
      });
      if (!posted) return run();
      if (!done->wait(core::Deadline::after(kSyncCommandHoldTimeout.get())))
        log::warn("[command_registry] {} still runs past the synchronous bound; the next commands go on", command);
    });
  }
};

struct Dispatcher::Core {
  CommandRegistry registry;
  CommandServices services;
  Options options;

  std::mutex mutex;
  std::condition_variable drained;
  int running = 0;       // under mutex
  bool closing = false;  // under mutex

  void run(const CommandRegistry::Entry& entry, Invocation& invocation) const {
    // A fault in one command never takes the process down; it becomes its answer.
    CommandCall call(invocation, services);
    auto answer = guard([&]() -> CommandAnswer { return entry.handler(call); });
    if (!call.deferred() || !answer) invocation.reply(std::move(answer));
  }

  bool enter() {
    std::lock_guard lock(mutex);
    if (closing) return false;
    ++running;
    return true;
  }
  void leave() {
    std::lock_guard lock(mutex);
    if (--running == 0) drained.notify_all();
  }
};

Dispatcher::Dispatcher(CommandRegistry registry, CommandServices services, Options options)
    : sync_worker_(std::make_unique<SyncWorker>()) {
  if (!options.origin_allowed) options.origin_allowed = [](std::string_view) { return false; };
  core_ = std::make_shared<Core>();
  core_->registry = std::move(registry);
  core_->services = std::move(services);
  core_->options = std::move(options);
}

Dispatcher::~Dispatcher() {
  close();
  if (wait_drained(core::Deadline::after(kDispatcherDrainTimeout.get()))) return;
  std::lock_guard lock(core_->mutex);
  log::warn("[command_registry] {} command(s) still running at shutdown", core_->running);
}

void Dispatcher::close() {
  std::lock_guard lock(core_->mutex);
  core_->closing = true;
}

bool Dispatcher::wait_drained(core::Deadline deadline) {
  std::unique_lock lock(core_->mutex);
  return core::wait_until(lock, core_->drained, deadline, [&] { return core_->running == 0; });
}

void Dispatcher::set_gui_thread(std::thread::id id) { gui_thread_ = id; }

bool Dispatcher::has(std::string_view name) const { return core_->registry.has(name); }

const CommandServices& Dispatcher::services() const { return core_->services; }

void Dispatcher::invoke(Invocation invocation) {
  std::string name = invocation.command;
  Reply reply = invocation.reply;
  if (!invoke_handler(std::move(invocation))) reply(Err(not_found_message(name)));
}

bool Dispatcher::invoke_handler(Invocation invocation) {
  bool local = core_->options.origin_allowed(invocation.origin);
  // The capability decides before the table does, so a window learns nothing
  // about shell commands it may not call.
  if (invocation.command.starts_with(kShellCommandPrefix)) {
    const auto& allowed = core_->options.shell_command_allowed;
    if (!allowed || !allowed(invocation.command, invocation.window_label, local)) {
      invocation.reply(Errf("{} not allowed on window \"{}\"", invocation.command, invocation.window_label));
      return true;
    }
  }
  const auto& handlers = core_->registry.handlers_;
  auto it = handlers.find(std::string_view(invocation.command));
  if (it == handlers.end()) return false;
  const CommandRegistry::Entry& entry = it->second;
  if (!local && !invocation.command.starts_with(kShellCommandPrefix)) {
    log::warn("[command_registry] refused {} from {}", invocation.command, invocation.origin);
    invocation.reply(Err(foreign_origin_message(invocation.command, invocation.origin)));
    return true;
  }

  if (!core_->enter()) {
    invocation.reply(Errf("Command {} could not start: the application is shutting down", invocation.command));
    return true;
  }
  bool on_gui_thread = gui_thread_ && *gui_thread_ == std::this_thread::get_id();
  if (entry.kind == CommandKind::Sync && !on_gui_thread) {
    core_->run(entry, invocation);
    core_->leave();
    return true;
  }

  struct Task {
    std::shared_ptr<Core> core;
    const CommandRegistry::Entry* entry = nullptr;
    Invocation invocation;
    ~Task() {
      if (core) core->leave();
    }
  };
  auto task = std::make_shared<Task>();
  task->core = core_;
  task->entry = &entry;
  task->invocation = std::move(invocation);
  auto run = [task] { task->core->run(*task->entry, task->invocation); };
  bool posted = entry.kind == CommandKind::Sync ? sync_worker_->post(task->invocation.command, std::move(run))
                                                : core::command_pool().post(std::move(run));
  if (!posted) {
    // Only while the process shuts down; the caller still gets its one answer.
    task->invocation.reply(Errf("Command {} could not start: the application is shutting down",
                                task->invocation.command));
  }
  return true;
}

}  // namespace tolvex::command_registry
