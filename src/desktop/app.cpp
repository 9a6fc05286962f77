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
#include "desktop/placeholder_frontend.h"
#include "menu/menu.h"
#include "menu/menu_item_registry.h"
#include "pet_window/pet_window.h"
#include "tolvex/version.h"
#include "window/window.h"

namespace tolvex::desktop {
namespace {

struct SetupStep {
  std::string name;
  std::function<Status(Shell&)> run;
};

std::mutex g_setup_mutex;
std::vector<SetupStep> g_setup_steps;

}  // namespace

std::filesystem::path app_data_dir(const std::string& identifier) {
  auto xdg = env::get("XDG_DATA_HOME");
  std::filesystem::path base = xdg && !xdg->empty() ? std::filesystem::path(*xdg)
                                                    : std::filesystem::path(env::home_dir()) / ".local" / "share";
  return base / identifier;
}

ShellConfig build_shell_config() {
  ShellConfig config;
  config.product_name = "Vantiro Code";
  config.version = "0.6.8";
  config.identifier = "com.vantiro.code";
  config.assets = placeholder_frontend(std::string(kContentSecurityPolicy));
  config.data_dir = app_data_dir(config.identifier);
  return config;
}

void run_with_large_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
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
  pthread_join(thread, nullptr);
}

void register_setup_step(std::string name, std::function<Status(Shell&)> step) {
  std::lock_guard lock(g_setup_mutex);
  g_setup_steps.push_back({std::move(name), std::move(step)});
}

WindowOptions main_window_options() {
  WindowOptions o;
  o.label = "main";
  o.url = "index.html";
  o.title = "Vantiro Code";
  o.width = 1300;
  o.height = 800;
  o.min_size = std::pair{800, 600};
  o.visible = false;
  o.with_menu = true;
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
    case WindowEventKind::CloseRequested:
      // Closing the main window only hides it; the application keeps running.
      event.prevent_close = true;
      (void)shell.hide(label);
      break;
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
  shell.on_exit_requested([](Shell&) { run_exit_cleanup(); });
  shell.register_command("get_pending_open_paths",
                         [](Shell&, Invocation& inv) { inv.reply(take_pending_open_paths()); });
  window::register_window_commands(shell);
  pet_window::register_pet_commands(shell);
}

Status setup(Shell& shell) {
  std::vector<SetupStep> steps;
  {
    std::lock_guard lock(g_setup_mutex);
    steps = g_setup_steps;
  }
  for (auto& step : steps) {
    if (auto st = step.run(shell); !st) return Errf("{}: {}", step.name, st.error());
  }
  // Notifications are sent through the session's notification service.
  if (!notify_is_initted() && !notify_init(shell.config().product_name.c_str()))
    log::warn("[desktop] notifications are not available");
  TRY(shell.create_window(main_window_options()));
  window::align_traffic_lights(shell, "main");
  window::schedule_traffic_light_realign(shell, "main");
  std::thread([&shell] {
    std::this_thread::sleep_for(kMainWindowShowFallback.get());
    if (shell.show("main")) log::info("[desktop] main window shown by the start-up fallback");
  }).detach();
  return {};
}

int run(int argc, char** argv) {
  ShellConfig config;
  bool built = false;
  run_with_large_stack([&] {
    try {
      config = build_shell_config();
      built = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "error while building the application context: %s\n", e.what());
    }
  });
  if (!built) std::exit(101);

  Shell shell(std::move(config));
  install_shell_handlers(shell);
  auto menubar = menu::build_menu(shell, menu::registry());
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
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') opened.push_back(argv[i]);
  if (!opened.empty()) handle_opened_urls(shell, opened);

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
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "failed to restart: %s\n", std::strerror(errno));
  }
  std::fflush(nullptr);
  // Worker threads may still hold work of the ended session; leave without
  // running static destructors under them.
  std::_Exit(code);
}

}  // namespace tolvex::desktop
