#include "command_registry/dispatcher.h"

#include "app_context/origin.h"
#include "core/executor.h"
#include "core/log.h"

namespace tolvex::command_registry {

std::string not_found_message(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string foreign_origin_message(std::string_view name, std::string_view origin) {
  return fmt::format("Command {} refused: the calling page ({}) is not the application's own",
                     name, origin.empty() ? "unknown origin" : origin);
}

Result<std::shared_ptr<state::AppState>> CommandCall::state() const {
  if (!services_.state) return Err("the application state is not loaded");
  return services_.state;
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

bool CommandRegistry::has(std::string_view name) const { return handlers_.contains(name); }

// Synchronous commands invoked on the GUI thread run here, one at a time and in
// the order they came, so the GUI never waits on a file or a lock.
struct Dispatcher::SyncWorker {
  core::ThreadPool pool{core::ThreadPool::Options{.name = "sync-commands", .min_threads = 1, .max_threads = 1}};
};

namespace {

void answer(Invocation& invocation, CommandAnswer result) {
  if (invocation.reply) invocation.reply(std::move(result));
}

CommandAnswer call_handler(const CommandHandler& handler, const Invocation& invocation,
                           const CommandServices& services) {
  // A fault in one command never takes the process down; it becomes its answer.
  return guard([&]() -> CommandAnswer {
    CommandCall call(invocation, services);
    return handler(call);
  });
}

}  // namespace

struct Dispatcher::Core {
  CommandRegistry registry;
  CommandServices services;
  Options options;

  void run(const CommandRegistry::Entry& entry, Invocation& invocation) const {
    answer(invocation, call_handler(entry.handler, invocation, services));
  }
};

Dispatcher::Dispatcher(CommandRegistry registry, CommandServices services, Options options)
    : sync_worker_(std::make_unique<SyncWorker>()) {
  if (!options.origin_allowed)
    options.origin_allowed = [](std::string_view origin) { return app_context::is_app_origin(origin); };
  core_ = std::make_shared<const Core>(Core{std::move(registry), std::move(services), std::move(options)});
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::set_gui_thread(std::thread::id id) { gui_thread_ = id; }

bool Dispatcher::has(std::string_view name) const { return core_->registry.has(name); }

const CommandServices& Dispatcher::services() const { return core_->services; }

bool Dispatcher::invoke_handler(Invocation invocation) {
  const auto& handlers = core_->registry.handlers_;
  auto it = handlers.find(std::string_view(invocation.command));
  if (it == handlers.end()) return false;
  const CommandRegistry::Entry& entry = it->second;

  if (!core_->options.origin_allowed(invocation.origin)) {
    log::warn("[command_registry] refused {} from {}", invocation.command, invocation.origin);
    answer(invocation, Err(foreign_origin_message(invocation.command, invocation.origin)));
    return true;
  }

  bool on_gui_thread = gui_thread_ && *gui_thread_ == std::this_thread::get_id();
  if (entry.kind == CommandKind::Sync && !on_gui_thread) {
    core_->run(entry, invocation);
    return true;
  }

  struct Task {
    std::shared_ptr<const Core> core;
    const CommandRegistry::Entry* entry;
    Invocation invocation;
  };
  auto task = std::make_shared<Task>(Task{core_, &entry, std::move(invocation)});
  auto& pool = entry.kind == CommandKind::Sync ? sync_worker_->pool : core::command_pool();
  if (!pool.post([task] { task->core->run(*task->entry, task->invocation); })) {
    // Only while the process shuts down; the caller still gets its one answer.
    answer(task->invocation, Errf("Command {} could not start: the application is shutting down",
                                  task->invocation.command));
  }
  return true;
}

}  // namespace tolvex::command_registry
