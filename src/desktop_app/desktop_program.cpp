#include "desktop_app/desktop_program.h"

#include "engine/manager.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_context/app_context.h"
#include "app_context/origin.h"
#include "app_paths/app_paths.h"
#include "browser_agent/commands.h"
#include "command_registry/dispatcher.h"
#include "core/executor.h"
#include "core/log.h"
#include "core/process_supervisor.h"
#include "desktop/commands.h"
#include "desktop_app/browser_dock.h"
#include "desktop_app/close_prompt.h"
#include "desktop_app/single_instance.h"
#include "desktop_app/start_failure.h"
#include "desktop/main_thread.h"
#include "desktop/drag_drop.h"
#include "desktop/open_paths.h"
#include "desktop/shell.h"
#include "desktop/shell_commands.h"
#include "menu/menu.h"
#include "menu_items/commands.h"
#include "menu_items/menu_items.h"
#include "pet_window/commands.h"
#include "pet_window/pet_window.h"
#include "program/commands.h"
#include "renderer_stability/store.h"
#include "settings/sanitize.h"
#include "core/scheduler.h"
#include "state/app_state.h"
#include "vantiro_chat/stream.h"
#include "window/commands.h"
#include "window/window.h"

namespace tolvex::desktop_app {

using desktop::Shell;
using desktop::WindowEvent;
using desktop::WindowEventKind;

desktop::ShellConfig shell_config_from(const app_context::AppContext& context, std::filesystem::path data_dir) {
  desktop::ShellConfig config;
  config.product_name = context.config.identity.product_name;
  config.version = context.config.identity.version;
  config.identifier = context.config.identity.identifier;
  config.data_dir = std::move(data_dir);
  const app_context::AppContext* ctx = &context;
  config.serve_app = [ctx](std::string_view path) -> std::optional<desktop::SchemeResponse> {
    auto served = app_context::serve(*ctx, path);
    if (!served) return std::nullopt;
    desktop::SchemeResponse r;
    r.mime = served->mime_type;
    r.body = std::move(served->bytes);
    if (served->csp_header) r.headers.emplace_back("Content-Security-Policy", *served->csp_header);
    return r;
  };
  config.resolve_asset = [scope = context.asset_scope](const std::filesystem::path& p) -> Result<std::filesystem::path> {
    if (!scope) return Err("no asset scope");
    return scope->resolve(p);
  };
  return config;
}

desktop::WindowOptions main_window_options() {
  desktop::WindowOptions o;
  o.label = "main";
  o.url = "index.html";
  o.title = std::string(app_context::kProductName);
  o.width = 1300;
  o.height = 800;
  o.min_size = std::pair{800, 600};
  o.visible = false;
  o.with_menu = true;
  o.background_throttling = false;
  return o;
}

void sync_asset_roots(app_context::AssetScope& scope, const state::AppState& state) {
  scope.replace_roots(state::asset_roots(state));
}

void run_with_large_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  auto task = std::make_unique<std::function<void()>>(fn);
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        (*static_cast<std::function<void()>*>(data))();
        return nullptr;
      },
      task.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread of that size: run it here instead.
    fn();
    return;
  }
  pthread_join(thread, nullptr);
}

bool updater_endpoint_is_placeholder(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  auto host = url.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/:?#"));
  while (host.ends_with('.')) host.remove_suffix(1);
  return host == "invalid" || host.ends_with(".invalid");
}

namespace {

// A step down and right of the newest workbench window ("main", "main-2",
// …), back to the screen's corner when the window would leave the screen.
std::optional<std::pair<int, int>> new_window_position(Shell& shell, int width, int height) {
  constexpr int kStep = 40;
  std::optional<std::pair<int, int>> newest;
  int newest_n = 0;
  for (const auto& label : shell.window_labels()) {
    int n = label == "main" ? 1 : label.starts_with("main-") ? std::atoi(label.c_str() + 5) : 0;
    if (n <= newest_n || !shell.is_visible(label).value_or(false)) continue;
    if (auto at = shell.outer_position(label)) {
      newest = *at;
      newest_n = n;
    }
  }
  if (!newest) return std::nullopt;
  std::pair<int, int> at{newest->first + kStep, newest->second + kStep};
  if (auto monitor = shell.primary_monitor(); monitor && *monitor) {
    const auto& m = **monitor;
    const double s = m.scale > 0 ? m.scale : 1.0;
    const int left = static_cast<int>(m.x / s), top = static_cast<int>(m.y / s);
    const int right = left + static_cast<int>(m.width / s), bottom = top + static_cast<int>(m.height / s);
    if (at.first + width > right || at.second + height > bottom) at = {left + kStep / 2, top + kStep / 2};
  }
  return at;
}

void handle_window_event(Shell& shell, const std::string& label, WindowEvent& event,
                         const std::function<void(Shell&)>& close_main) {
  if (label != "main") return;
  switch (event.kind) {
    case WindowEventKind::Resized:
    case WindowEventKind::Focused:
    case WindowEventKind::Unfocused:
    case WindowEventKind::ThemeChanged:
      window::align_traffic_lights(shell, label);
      break;
    case WindowEventKind::CloseRequested:
      // The main window stays: the program either ends (and takes it along)
      // or keeps it hidden for a later start to bring back.
      event.prevent_close = true;
      if (close_main) {
        close_main(shell);
      } else if (auto st = shell.hide(label); !st) {
        log::warn("[desktop] hiding the main window: {}", st.error());
      }
      break;
    case WindowEventKind::Destroyed:
      if (shell.has_window("pet")) (void)shell.destroy("pet");
      break;
    case WindowEventKind::Moved:
      break;
  }
}

// A GLib source's data: the shell, held weakly.
struct WeakShell {
  std::weak_ptr<Shell> shell;
};

gboolean show_main_fallback(gpointer data) {
  if (auto shell = static_cast<WeakShell*>(data)->shell.lock()) {
    bool was_visible = shell->is_visible("main").value_or(false);
    bool shown = shell->show("main").has_value();
    if (was_visible) {
      log::info("[desktop] the start-up fallback found the main window shown");
    } else if (shown) {
      log::info("[desktop] main window shown by the start-up fallback");
    }
  }
  return G_SOURCE_REMOVE;
}

gboolean ask_to_exit(gpointer data) {
  if (auto shell = static_cast<WeakShell*>(data)->shell.lock()) shell->request_exit(0);
  return G_SOURCE_CONTINUE;
}

void drop_weak_shell(gpointer data) { delete static_cast<WeakShell*>(data); }

}  // namespace

void install_window_handlers(Shell& shell, std::function<void(Shell&)> close_main,
                             std::function<void(const std::string&)> window_gone) {
  shell.on_window_event([close_main = std::move(close_main), window_gone = std::move(window_gone)](
                            Shell& s, const std::string& label, WindowEvent& event) {
    if (event.kind == WindowEventKind::Destroyed && window_gone) window_gone(label);
    handle_window_event(s, label, event, close_main);
  });
  shell.on_drag_drop(desktop::forward_webview_drag_drop_to_main);
}

struct DesktopProgram::Parts {
  std::optional<app_context::AppContext> context;
  std::filesystem::path data_dir;
  program::ProgramSteps steps;
  std::shared_ptr<Shell> shell;
  std::shared_ptr<menu_items::MenuItemRegistry> menu = std::make_shared<menu_items::MenuItemRegistry>();
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<command_registry::Dispatcher> dispatcher;
  // GLib sources to destroy before the shell goes, each held by a reference
  // of ours: one GLib already ended (the one-shot fallback) is skipped, and
  // none is looked up by an id GLib may since have given to another source.
  std::vector<GSource*> sources;
  // The program's one scheduler (reconcile loop, reaper, sink flushes) and
  // what the steps see; what the steps started stops before the scheduler.
  std::unique_ptr<core::Scheduler> scheduler = std::make_unique<core::Scheduler>();
  program::ProgramContext program_context;
  // The data folder's instance lock and the answers to later starts.
  std::unique_ptr<InstanceClaim> instance;
  std::shared_ptr<core::Synchronized<ClosePromptTexts>> close_texts;

  // Attaches a source to the default context, called with the shell held
  // weakly.
  void attach(GSource* source, GSourceFunc callback) {
    g_source_set_callback(source, callback, new WeakShell{shell}, drop_weak_shell);
    g_source_attach(source, nullptr);
    sources.push_back(source);
  }
};

DesktopProgram::DesktopProgram() : parts_(std::make_unique<Parts>()) {}

DesktopProgram::~DesktopProgram() {
  auto& p = *parts_;
  // Later starts are no longer answered (the thread that answers them goes);
  // the lock itself is released last, when the program is all but gone.
  if (p.instance) p.instance->stop_serving();
  // New invocations are refused, then the commands already running finish
  // before anything they use goes away. A window command waits for the
  // main loop, so the loop keeps turning meanwhile.
  if (p.shell) p.shell->set_command_handler({});
  if (p.dispatcher) {
    p.dispatcher->close();
    if (desktop::on_main_thread()) {
      auto deadline = core::Deadline::after(command_registry::kDispatcherDrainTimeout.get());
      // A bounded turn each round: a source that is always ready (a
      // repeating idle) must not hold the end past its deadline.
      while (!p.dispatcher->wait_drained(core::Deadline::after(std::chrono::milliseconds(10))) && !deadline.expired())
        for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
  }
  p.dispatcher.reset();
  // Turn forwarders read the clock and the sinks until they end: a program
  // dropped without its exit steps (tests) still stops them first.
  if (p.state && p.state->engine_manager)
    p.state->engine_manager->turn_threads()->shutdown(core::Deadline::after(core::kTurnThreadsExitWait.get()));
  if (p.state && p.state->vantiro_chat)
    p.state->vantiro_chat->threads()->shutdown(core::Deadline::after(core::kTurnThreadsExitWait.get()));
  for (GSource* source : p.sources) {
    if (!g_source_is_destroyed(source)) g_source_destroy(source);
    g_source_unref(source);
  }
  p.program_context.keep_alive.clear();
  p.scheduler->stop();
  p.program_context.emitter.reset();
  p.shell.reset();
  p.program_context.state.reset();
  p.state.reset();
  p.instance.reset();
}

std::expected<std::unique_ptr<DesktopProgram>, DesktopProgram::Failure> DesktopProgram::create(
    program::ProgramSteps steps) {
  std::unique_ptr<DesktopProgram> program(new DesktopProgram());
  auto& p = *program->parts_;
  std::string context_error;
  run_with_large_stack([&] {
    try {
      p.context.emplace(app_context::build_app_context());
    } catch (const std::exception& e) {
      context_error = e.what();
    }
  });
  if (!p.context) return std::unexpected(Failure{kContextFailureExitCode, context_error});

  auto data_dir = app_paths::app_data_dir();
  if (!data_dir) return std::unexpected(Failure{1, "error while running the application: " + data_dir.error()});
  p.data_dir = *data_dir;
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(Failure{1, "error while running the application: cannot open the display"});

  p.steps = std::move(steps);
  p.program_context.kind = program::ProgramKind::Desktop;
  p.program_context.data_dir = p.data_dir;
  p.program_context.scheduler = p.scheduler.get();
  // The last holder of the shell may be a command's thread: its windows go
  // on the main loop all the same (GTK aborts otherwise).
  p.shell = std::shared_ptr<Shell>(new Shell(shell_config_from(*p.context, p.data_dir)), [](Shell* shell) {
    if (desktop::on_main_thread()) delete shell;
    else desktop::post_to_main([shell] { delete shell; });
  });
  auto* raw = program.get();
  install_window_handlers(
      *p.shell, [raw](Shell&) { raw->close_main_window(); },
      [raw](const std::string& label) {
        // Its page's heartbeats end with it.
        auto& state = raw->parts_->state;
        if (state && state->renderer_heartbeats)
          state->renderer_heartbeats->with([&](renderer_stability::RendererHeartbeatStore& s) { s.forget_scope(label); });
      });
  p.shell->on_exit_requested([raw](Shell&, std::function<void()> finished) {
    auto& parts = *raw->parts_;
    // A start from now on waits for this program to end and takes over.
    if (parts.instance) parts.instance->stop_serving();
    bool force = program::force_runtime_cleanup_on_exit(parts.program_context);
    // Off the loop: steps may need the windows, and the loop keeps serving
    // them until the clean-up ends or its deadline passes.
    auto context = parts.program_context;
    context.keep_alive.clear();
    core::spawn_detached("exit-cleanup-wait", [steps = parts.steps.exit, context = std::move(context), force,
                                               finished = std::move(finished)] {
      program::run_exit_steps(steps, context, force);
      finished();
    });
  });
  auto menubar = menu::build_menu(*p.shell, *p.menu);
  if (!menubar) return std::unexpected(Failure{1, "error while running the application: " + menubar.error()});
  p.close_texts = register_close_prompt_texts(*p.menu);
  return program;
}

Result<command_registry::CommandRegistry> DesktopProgram::build_command_registry() {
  auto& p = *parts_;
  command_registry::Binder binder;
  TRY(program::register_backend_commands(binder, p.program_context));
  std::weak_ptr<Shell> weak = p.shell;
  TRY(menu_items::register_menu_items(binder, p.menu, [weak] {
    if (auto shell = weak.lock()) pet_window::scrub_pet_if_exists(*shell);
  }));
  TRY(window::register_window(binder, weak));
  TRY(browser_agent::register_browser_agent(
      binder, browser_agent::BrowserAgentDeps{
                  .shell = make_dock_shell(weak),
                  .settings = [state = std::weak_ptr<state::AppState>(p.program_context.state)] {
                    auto s = state.lock();
                    return s ? s->app_settings.get() : types::AppSettings{};
                  },
                  .emitter = p.program_context.emitter}));
  TRY(pet_window::register_pet_window(binder, weak));
  TRY(desktop::register_desktop(binder));
  command_registry::CommandRegistry registry;
  TRY(registry.add_bindings(binder));
  desktop::ShellCommandPolicy policy;
  const app_context::AppContext* ctx = &*p.context;
  policy.opener_allows_url = [ctx](std::string_view url) { return ctx->permissions.opener_allows_url(url); };
  // What the person picks in a file dialog the chat page may then open or save.
  policy.paths_picked = [state = std::weak_ptr<state::AppState>(p.program_context.state)](
                            const std::vector<std::string>& paths, bool folders) {
    auto s = state.lock();
    if (!s || !s->vantiro_chat) return;
    for (const auto& path : paths) {
      if (folders)
        s->vantiro_chat->grants().grant_folder(path);
      else
        s->vantiro_chat->grants().grant_file(path);
    }
  };
  if (auto it = ctx->config.plugins.find("updater"); it != ctx->config.plugins.end()) {
    const auto& u = it->second;
    if (u.contains("endpoints") && u["endpoints"].is_array() && !u["endpoints"].empty() && u["endpoints"][0].is_string())
      policy.updater_endpoint = u["endpoints"][0].get<std::string>();
    // A build without an update service names a host of the reserved
    // ".invalid" domain: no check is tried (it could only fail slowly).
    if (updater_endpoint_is_placeholder(policy.updater_endpoint)) policy.updater_endpoint.clear();
    if (u.contains("pubkey") && u["pubkey"].is_string()) policy.updater_pubkey = u["pubkey"].get<std::string>();
  }
  TRY(desktop::register_shell_commands(registry, weak, std::move(policy)));
  return registry;
}

Status DesktopProgram::setup() {
  auto& p = *parts_;
  p.program_context.emitter = p.shell->emitter();
  // The window first: its web process starts and loads the page while the
  // program starts; the page's commands wait for the handler set below.
  p.shell->hold_commands();
  TRY(p.shell->create_window(main_window_options()));
  window::align_traffic_lights(*p.shell, "main");
  window::schedule_traffic_light_realign(*p.shell, "main");
  TRY(program::run_startup(p.steps, p.program_context));
  p.state = p.program_context.state;
  sync_asset_roots();
  // The page shows the window while its scripts load: by then the window's
  // own colours (its background until the page paints, the menu bar) follow
  // the theme the page is about to draw in.
  if (p.state)
    (void)window::apply_window_appearance(*p.shell, "main",
                                          settings::resolve_window_theme_preference(p.state->app_settings.get()));
  // The turn-end sound file the person chose plays from wherever it lies.
  if (p.context->asset_scope)
    p.context->asset_scope->set_chosen_sound([state = std::weak_ptr<state::AppState>(p.state)] {
      std::string path;
      if (auto s = state.lock())
        s->app_settings.with([&](const types::AppSettings& settings) {
          if (settings.notification_sound_id == "custom") path = settings.notification_sound_custom_path;
        });
      return path;
    });
  // The workspace commands re-sync the served folders after each change.
  if (p.context->asset_scope)
    p.program_context.workspaces_changed = [scope = std::weak_ptr<app_context::AssetScope>(p.context->asset_scope),
                                            state = std::weak_ptr<state::AppState>(p.state)] {
      auto s = state.lock();
      auto roots = scope.lock();
      if (s && roots) desktop_app::sync_asset_roots(*roots, *s);
    };

  // File → New window: another workbench window of this program, since a
  // second start would only bring this one's main window back. It has its
  // own menu bar and opens a step down and right of the newest one, where
  // it is seen (not over it).
  p.program_context.open_new_window = [weak = std::weak_ptr<Shell>(p.shell)](
                                          const std::optional<std::string>& folder) -> Status {
    auto shell = weak.lock();
    if (!shell) return Err("Failed to open new app window: the program is ending");
    auto options = main_window_options();
    options.visible = true;
    options.restore_state = false;
    options.position = new_window_position(*shell, options.width, options.height);
    Status made = Err("Failed to open new app window: no free window label");
    for (int n = 2; n < 1000 && !made; ++n) {
      options.label = fmt::format("main-{}", n);
      if (shell->has_window(options.label)) continue;
      // The page keeps its own tabs by the window's label, which it reads here.
      options.url = fmt::format("index.html?window={}", options.label);
      made = shell->create_window(options);
    }
    if (!made) return Errf("Failed to open new app window: {}", made.error());
    // The folder opens as a path handed to the program does, in the new window's view.
    if (folder) {
      desktop::handle_opened_urls(*shell, {*folder});
      (void)shell->focus(options.label);
    }
    return {};
  };

  command_registry::CommandServices services;
  services.apply_window_appearance = [weak = std::weak_ptr<Shell>(p.shell)](std::string_view label,
                                                                          const std::string& preference) {
    if (auto shell = weak.lock()) (void)window::apply_window_appearance(*shell, std::string(label), preference);
  };
  const app_context::AppContext* ctx = &*p.context;
  command_registry::Dispatcher::Options options;
  options.origin_allowed = [](std::string_view origin) { return app_context::is_app_origin(origin); };
  options.shell_command_allowed = [ctx](std::string_view command, std::string_view label, bool local) {
    return ctx->permissions.allows(command, app_context::CallerInfo{label, label, local});
  };
  p.dispatcher = std::make_shared<command_registry::Dispatcher>(TRY(build_command_registry()), std::move(services),
                                                                std::move(options));
  p.dispatcher->set_gui_thread(std::this_thread::get_id());
  std::weak_ptr<command_registry::Dispatcher> dispatcher = p.dispatcher;
  p.shell->set_command_handler([dispatcher](command_registry::Invocation invocation) {
    if (auto d = dispatcher.lock()) return d->invoke(std::move(invocation));
    invocation.reply(Err(command_registry::not_found_message(invocation.command)));
  });

  // Notifications go through the session's notification service.
  if (!notify_is_initted() && !notify_init(p.shell->config().product_name.c_str()))
    log::warn("[desktop] notifications are not available");
  auto fallback_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kMainWindowShowFallback.get()).count();
  p.attach(g_timeout_source_new(static_cast<guint>(fallback_ms)), show_main_fallback);
  return {};
}

void DesktopProgram::sync_asset_roots() {
  auto& p = *parts_;
  if (p.state && p.context->asset_scope) desktop_app::sync_asset_roots(*p.context->asset_scope, *p.state);
}

void DesktopProgram::open_paths(const std::vector<std::string>& paths) {
  if (!paths.empty()) desktop::handle_opened_urls(*parts_->shell, paths);
}

void DesktopProgram::serve_instance(std::unique_ptr<InstanceClaim> claim) {
  auto& p = *parts_;
  if (!claim) return;
  p.instance = std::move(claim);
  p.instance->serve([weak = std::weak_ptr<Shell>(p.shell)](std::vector<std::string> paths) {
    desktop::post_to_main([weak, paths = std::move(paths)] {
      auto shell = weak.lock();
      if (!shell || !shell->has_window("main")) return;
      (void)shell->show("main");
      (void)shell->focus("main");
      desktop::handle_opened_urls(*shell, paths);
    });
  });
}

void DesktopProgram::close_main_window() {
  auto& p = *parts_;
  std::string work = p.state ? running_work(*p.state) : std::string();
  if (work.empty()) {
    log::info("[desktop] main window closed with nothing running: quitting");
    p.shell->request_exit(0);
    return;
  }
  log::info("[desktop] main window closed while {} run: asking", work);
  auto texts = p.close_texts ? p.close_texts->get() : ClosePromptTexts{};
  ask_before_closing(texts, [weak = std::weak_ptr<Shell>(p.shell)](CloseChoice choice) {
    auto shell = weak.lock();
    if (!shell) return;
    switch (choice) {
      case CloseChoice::Background:
        log::info("[desktop] keeping the work running in the background");
        if (auto st = shell->hide("main"); !st) log::warn("[desktop] hiding the main window: {}", st.error());
        break;
      case CloseChoice::Quit:
        shell->request_exit(0);
        break;
      case CloseChoice::Cancel:
        break;
    }
  });
}

int DesktopProgram::run() {
  auto& p = *parts_;
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    p.attach(g_unix_signal_source_new(signal), ask_to_exit);
  int code = p.shell->run();
  log::info("[desktop] exiting with status {}", code);
  return code;
}

bool DesktopProgram::restart_requested() const { return parts_->shell->restart_requested(); }

Shell& DesktopProgram::shell() { return *parts_->shell; }
const app_context::AppContext& DesktopProgram::context() const { return *parts_->context; }
const std::shared_ptr<state::AppState>& DesktopProgram::state() const { return parts_->state; }
command_registry::Dispatcher& DesktopProgram::dispatcher() { return *parts_->dispatcher; }

// Without a render node OpenGL is Mesa's software renderer, through which
// WebKit would still draw the page: its shaders are compiled by LLVM at the
// first paint, and the web process holds some 70 MB more than when it draws
// on the CPU. Its compositor would still put the page's layers together
// through it (a thread in the web process, and the window's side drawing the
// result with OpenGL): without compositing the page is drawn on the CPU into
// a buffer the window paints as it is.
bool gpu_render_node_present() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

namespace {
// Said on standard error and in a dialog: started from a menu, the program
// has no terminal to say it in.
int cannot_start(StartFailure failure, const StartFailureFacts& facts, const std::string& error) {
  std::fprintf(stderr, "error while running the application: %s\n", error.c_str());
  std::fflush(stderr);
  show_start_failure(failure, facts);
  return 1;
}
}  // namespace

int run(int argc, char** argv) {
  int code = 0;
  bool restart = false;
  // Read by the web processes WebKit starts; set while this is the only
  // thread, and never over the user's own choice.
  if (!gpu_render_node_present()) {
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  }
  // Files handed over on the command line count as opened through the system.
  auto opened = opened_paths_from_arguments(argc, argv);
  {
    // One program per data folder: a later start hands its paths to the
    // running one and ends.
    auto data_dir = app_paths::app_data_dir();
    if (!data_dir) return cannot_start(StartFailure::Other, {.folder = {}, .pid = {}, .listen = {}, .detail = data_dir.error()}, data_dir.error());
    StartRefusal refusal;
    auto claim = claim_or_hand_over(*data_dir, opened, core::Deadline::after(kInstanceHandOverWait.get()), &refusal);
    if (!claim) {
      auto kind = refusal.kind == StartRefusal::Kind::HeldByDaemon          ? StartFailure::FolderHeldByDaemon
                  : refusal.kind == StartRefusal::Kind::HolderDoesNotAnswer ? StartFailure::WindowDoesNotAnswer
                                                                            : StartFailure::Other;
      return cannot_start(kind,
                          {.folder = data_dir->string(), .pid = refusal.pid, .listen = refusal.listen,
                           .detail = refusal.detail},
                          claim.error());
    }
    if (*claim) process::keep_supervision_records(*data_dir);
    if (!*claim) {
      log::info("[desktop] handed over to the program already running on {}", data_dir->string());
      return 0;
    }
    auto program = DesktopProgram::create(program::default_program_steps());
    if (!program) {
      std::fprintf(stderr, "%s\n", program.error().message.c_str());
      return program.error().exit_code;
    }
    if (auto st = (*program)->setup(); !st) return cannot_start(StartFailure::Other, {.folder = {}, .pid = {}, .listen = {}, .detail = st.error()}, st.error());
    (*program)->serve_instance(std::move(*claim));
    (*program)->open_paths(opened);
    code = (*program)->run();
    restart = (*program)->restart_requested();
  }
  std::fflush(nullptr);
  if (restart) {
    process::exec_program_again(argv);
    std::fprintf(stderr, "failed to restart: %s\n", std::strerror(errno));
  }
  return code;
}

}  // namespace tolvex::desktop_app
