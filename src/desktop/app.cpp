/*
 * Carries the process from its arguments to its exit. The function run builds the context on a
 * large-stack thread, then the shell, its handlers and the menu, calls setup, and blocks in the
 * shell's loop until an exit code comes back. On the way, setup fills the process-wide Runtime
 * with the state and the dispatcher, which the command and exit handlers use later. Steps from
 * other subsystems wait in two lists that setup copies once each, so a step has to be registered
 * before its list is copied.
 */
#include "desktop/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "core/env.h"
#include "core/log.h"
#include "desktop/drag_drop.h"
#include "desktop/exit_cleanup.h"
#include "desktop/open_paths.h"
#include "menu/menu.h"
#include "app_context/app_context.h"
#include "app_paths/app_paths.h"
#include "command_registry/dispatcher.h"
#include "command_registry/menu_registry.h"
#include "event_sink/event_sink.h"
#include "menu/gtk_menu_handles.h"
#include "state/app_state.h"
#include "pet_window/pet_window.h"
#include "tolvex/version.h"
#include "window/window.h"

namespace tolvex::desktop {
namespace {

using nlohmann::json;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

struct SetupStep {
  std::string name;
  std::function<Status(Shell&, state::AppState&)> run;
};

// Guards both step lists. It is held only while a list is changed or copied, so a running step may
// register another without deadlock. An early step can still add a setup step, because that list
// is copied later.
std::mutex g_setup_mutex;
std::vector<SetupStep> g_setup_steps;
std::vector<std::pair<std::string, std::function<void()>>> g_early_steps;

// Events of the native side reach the pages through the shell.
class ShellEmitter final : public event_sink::FrontendEmitter {
 public:
  explicit ShellEmitter(Shell& shell) : shell_(shell) {}
  Status emit(std::string_view event, std::string_view payload_json) override {
    shell_.emit_text(event, payload_json);
    return {};
  }

 private:
  // Not owned. The dispatcher's services keep the emitter for the life of the program, so the
  // shell must stay alive as long as events are emitted.
  Shell& shell_;
};

// The dispatcher's process-wide parts: kept for the life of the program.
struct Runtime {
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;
};
// Created on first use and never deleted, so no static destructor takes the state from threads
// still using it. Both members are null until setup fills them.
Runtime& runtime() {
  static auto* r = new Runtime();
  return *r;
}

}  // namespace

// The callbacks keep the address of context, so it must outlive the returned configuration and the
// shell made from it; run declares the context before the shell for that reason.
ShellConfig shell_config_from(const app_context::AppContext& context, std::filesystem::path data_dir) {
  ShellConfig config;
  config.product_name = context.config.identity.product_name;
  config.version = context.config.identity.version;
  config.identifier = context.config.identity.identifier;
  config.data_dir = std::move(data_dir);
  const app_context::AppContext* ctx = &context;
  config.serve_app = [ctx](std::string_view path) -> std::optional<SchemeResponse> {
    auto served = app_context::serve(*ctx, path);
    if (!served) return std::nullopt;
    SchemeResponse r;
    r.mime = served->mime_type;
    r.body = std::move(served->bytes);
    if (served->csp_header) r.headers.emplace_back("Content-Security-Policy", *served->csp_header);
    return r;
  };
  // Stays empty when there is no asset scope; serve_asset_request answers 403 for an empty
  // resolver.
  if (auto scope = context.asset_scope)
    config.resolve_asset = [scope](const std::filesystem::path& p) { return scope->resolve(p); };
  config.plugin_access = [ctx](std::string_view key, std::string_view label, bool local) {
    return ctx->permissions.allows(key, app_context::CallerInfo{label, label, local});
  };
  // Settings of the wrong type are passed over without an error. Only the first endpoint counts:
  // ["a", "b"] gives "a", while an empty list leaves the field at its default. The contains checks
  // come first because indexing a const JSON object by a missing key is undefined.
  if (auto it = context.config.plugins.find("updater"); it != context.config.plugins.end()) {
    const auto& u = it->second;
    if (u.contains("endpoints") && u["endpoints"].is_array() && !u["endpoints"].empty() &&
        u["endpoints"][0].is_string())
      config.updater_endpoint = u["endpoints"][0].get<std::string>();
    if (u.contains("pubkey") && u["pubkey"].is_string()) config.updater_pubkey = u["pubkey"].get<std::string>();
  }
  return config;
}

void run_with_large_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  // The new thread takes ownership of this copy and frees it through the unique_ptr. If the thread
  // cannot be created nothing else would free it, so the failure branch does.
  auto* task = new std::function<void()>(fn);
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
        (*f)();
        return nullptr;
      },
      task);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete task;
    std::fprintf(stderr, "failed to start the configuration thread\n");
    std::abort();
  }
  // Waiting here lets fn capture the caller's locals by reference. An exception must not leave fn,
  // since it would end the process from the other thread; run therefore catches inside its lambda.
  pthread_join(thread, nullptr);
}

void register_setup_step(std::string name, std::function<Status(Shell&, state::AppState&)> step) {
  std::lock_guard lock(g_setup_mutex);
  g_setup_steps.push_back({std::move(name), std::move(step)});
}

void register_early_setup_step(std::string name, std::function<void()> step) {
  std::lock_guard lock(g_setup_mutex);
  g_early_steps.emplace_back(std::move(name), std::move(step));
}

// TRY returns at the first failed registration, leaving the earlier ones in the registry. The
// handlers hold a plain pointer to the shell, which must outlive them.
Status register_desktop_commands(command_registry::CommandRegistry& registry, Shell& shell) {
  Shell* s = &shell;
  TRY(registry.add_sync("get_pending_open_paths",
                        [](CommandCall&) -> CommandAnswer { return take_pending_open_paths(); }));
  TRY(registry.add_sync("get_renderer_platform_hook_support",
                        [](CommandCall&) -> CommandAnswer { return window::renderer_platform_hook_support(); }));
  TRY(registry.add_sync("bootstrap_mark_renderer_ready", [](CommandCall&) -> CommandAnswer { return json(nullptr); }));
  TRY(registry.add_sync("set_main_window_opacity", [s](CommandCall& call) -> CommandAnswer {
    // A parameter that cannot be read returns its error here, before the window is touched.
    auto opacity = TRY(call.param<double>("opacity"));
    return window::set_main_window_opacity(*s, std::string(call.window_label()), opacity);
  }));
  TRY(registry.add_async("pet_focus_main", [s](CommandCall&) { return pet_window::pet_focus_main(*s); }));
  TRY(registry.add_async("pet_window_toggle", [s](CommandCall&) { return pet_window::pet_window_toggle(*s); }));
  TRY(registry.add_async("pet_window_hide", [s](CommandCall&) { return pet_window::pet_window_hide(*s); }));
  TRY(registry.add_async("pet_window_show", [s](CommandCall&) { return pet_window::pet_window_show(*s); }));
  return {};
}

WindowOptions main_window_options() {
  WindowOptions o;
  // The event handler, the drag-and-drop forwarding and the show fallback all look for this exact
  // label.
  o.label = "main";
  o.url = "index.html";
  o.title = "Vantiro Code";
  o.width = 1300;
  o.height = 800;
  o.min_size = std::pair{800, 600};
  o.visible = false;
  o.with_menu = true;
  o.background_throttling = false;
  return o;
}

void handle_window_event(Shell& shell, const std::string& label, WindowEvent& event) {
  if (label != "main") return;
  switch (event.kind) {
    case WindowEventKind::Resized:
    case WindowEventKind::Focused:
    case WindowEventKind::Unfocused:
    case WindowEventKind::ThemeChanged:
      window::align_traffic_lights(shell, label);
      break;
    // The event is passed by reference, and prevent_close is the answer handed back to the shell
    // through it.
    case WindowEventKind::CloseRequested:
      // Closing the main window only hides it; the application keeps running.
      event.prevent_close = true;
      (void)shell.hide(label);
      break;
    // The pet window does not outlive the main one. It may not exist, hence the check.
    case WindowEventKind::Destroyed:
      if (shell.has_window("pet")) (void)shell.destroy("pet");
      break;
    case WindowEventKind::Moved:
      break;
  }
}

void install_shell_handlers(Shell& shell) {
  shell.on_window_event(handle_window_event);
  shell.on_drag_drop(forward_webview_drag_drop_to_main);
  shell.on_exit_requested([](Shell&) {
    // An exit asked for before setup has loaded the state finds no setting to read, so the
    // clean-up is then forced.
    bool force = true;
    if (auto state = runtime().state)
      force = state->app_settings.with([](const types::AppSettings& s) { return s.runtime_force_cleanup_on_exit; });
    run_exit_cleanup(force);
  });
}

Status setup(Shell& shell) {
  std::vector<std::pair<std::string, std::function<void()>>> early;
  {
    std::lock_guard lock(g_setup_mutex);
    early = g_early_steps;
  }
  // Runs on the copy with the mutex released.
  for (auto& [name, step] : early) step();
  if (auto home = app_paths::app_home_dir(); !home)
    log::warn("Failed to prepare tolvex home directory: {}", home.error());
  auto& rt = runtime();
  rt.state = state::AppState::load();

  // Filled completely before it is moved into the dispatcher below; commands added to this local
  // afterwards would not reach it.
  command_registry::CommandRegistry registry;
  TRY(command_registry::register_menu_commands(registry));
  TRY(register_desktop_commands(registry, shell));
  command_registry::CommandServices services;
  services.state = rt.state;
  services.emitter = std::make_shared<ShellEmitter>(shell);
  services.menu = menu::menu_registry();
  services.scrub_pet_window = [&shell] { pet_window::scrub_pet_if_exists(shell); };
  rt.dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), std::move(services));
  // Records the calling thread as the GUI thread, so setup has to be called on the thread that
  // later runs the loop, as run does.
  rt.dispatcher->set_gui_thread(std::this_thread::get_id());
  auto* dispatcher = rt.dispatcher.get();
  // The arguments are moved out of inv, while the reply callback is copied into the call, so an
  // answer can be given after inv is gone.
  shell.set_command_handler([dispatcher](Invocation& inv) {
    command_registry::Invocation call;
    call.command = inv.name;
    call.args = std::move(inv.args);
    call.window_label = inv.window_label;
    call.webview_label = inv.webview_label;
    call.origin = inv.origin;
    call.reply = [reply = inv.reply](CommandAnswer answer) { reply(std::move(answer)); };
    return dispatcher->invoke_handler(std::move(call));
  });

  std::vector<SetupStep> steps;
  {
    std::lock_guard lock(g_setup_mutex);
    steps = g_setup_steps;
  }
  for (auto& step : steps) {
    // The first failure stops the start-up before the main window is created. A step "pool"
    // failing with "no port" is reported as "pool: no port".
    if (auto st = step.run(shell, *rt.state); !st) return Errf("{}: {}", step.name, st.error());
  }
  // Notifications go through the session's notification service.
  if (!notify_is_initted() && !notify_init(shell.config().product_name.c_str()))
    log::warn("[desktop] notifications are not available");
  TRY(shell.create_window(main_window_options()));
  window::align_traffic_lights(shell, "main");
  window::schedule_traffic_light_realign(shell, "main");
  // Detached, so setup returns at once instead of waiting out the delay.
  std::thread([&shell] {
    std::this_thread::sleep_for(kMainWindowShowFallback.get());
    if (shell.show("main")) log::info("[desktop] main window shown by the start-up fallback");
  }).detach();
  return {};
}

int run(int argc, char** argv) {
  // Still empty after the thread ends if building threw; that is how the failure gets back to this
  // thread.
  std::optional<app_context::AppContext> context;
  run_with_large_stack([&] {
    try {
      context.emplace(app_context::build_app_context());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "error while building the application context: %s\n", e.what());
    }
  });
  if (!context) std::exit(101);

  auto data_dir = app_paths::app_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "error while running the application: %s\n", data_dir.error().c_str());
    return 1;
  }
  // Comes before the shell and the menu, which need GTK ready. Unlike gtk_init, this call returns
  // false when no display opens, so the message below can be printed.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running the application: cannot open the display\n");
    return 1;
  }
  Shell shell(shell_config_from(*context, *data_dir));
  // Installed ahead of setup, so events raised while the main window is being created already find
  // their handlers.
  install_shell_handlers(shell);
  auto menubar = menu::build_menu(shell, *menu::menu_registry());
  if (!menubar) {
    std::fprintf(stderr, "error while running the application: %s\n", menubar.error().c_str());
    return 1;
  }
  if (auto st = setup(shell); !st) {
    std::fprintf(stderr, "error while running the application: %s\n", st.error().c_str());
    return 1;
  }
  // Files handed over on the command line count as opened through the system.
  std::vector<std::string> opened;
  // Arguments starting with a dash are not paths: "-x notes.txt" yields only "notes.txt".
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') opened.push_back(argv[i]);
  if (!opened.empty()) handle_opened_urls(shell, opened);

  // The plus turns the lambda into the plain function pointer GLib expects. GLib calls it from the
  // main loop and not inside the signal handler, so it may use the shell normally. Returning
  // G_SOURCE_CONTINUE keeps it installed for further signals.
  auto quit = +[](gpointer data) -> gboolean {
    static_cast<Shell*>(data)->request_exit(0);
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, quit, &shell);
  g_unix_signal_add(SIGINT, quit, &shell);
  g_unix_signal_add(SIGHUP, quit, &shell);

  int code = shell.run();
  log::info("[desktop] exiting with status {}", code);
  if (shell.restart_requested()) {
    // Buffered output would be lost when execv replaces the process image. execv returns only on
    // failure, and the program then exits with the loop's code.
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "failed to restart: %s\n", std::strerror(errno));
  }
  // _Exit does not flush the standard streams, so it is done here.
  std::fflush(nullptr);
  // Worker threads may still hold work of the ended session; leave without
  // running static destructors under them.
  std::_Exit(code);
}

}  // namespace tolvex::desktop
