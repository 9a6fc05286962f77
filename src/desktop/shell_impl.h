#pragma once
// The shell's GTK side, shared by its source files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "desktop/main_thread.h"
#include "desktop/shell.h"
#include "desktop/window_state.h"

namespace tolvex::desktop {

// A foreign page's hooks and state, owned by its window or child record.
struct ForeignPage {
  Shell::Impl* impl = nullptr;
  std::string label;
  ForeignPageHooks hooks;
  bool load_failed = false;  // the page's own load failed; its "finished" is not one
  // Files the last drag dropped on the page, forwarded to the workbench as a
  // drop. WebKit may then load a dropped file in the page as a link (unless
  // the page took the drop): no navigation of the page's own, so it is
  // refused without asking the page's hook. Kept until the next drag.
  std::vector<std::string> dropped_files;
};

// A web view whose file drags are reported under its label (a window's own
// page or a page laid over it).
struct DragSource {
  Shell::Impl* impl = nullptr;
  std::string label;
  ForeignPage* foreign = nullptr;  // the view shows a foreign page
  bool inside = false;
  // The files of the drag over the view now: GTK hands them over only when
  // asked, which WebKit does on the first motion (to decide whether the page
  // takes the drop), and again never; the drop itself comes later or not at
  // all (released elsewhere).
  std::vector<std::string> paths;
  // The drag offers files whose paths have not come yet: its "enter" waits
  // for them, at the position it entered.
  bool enter_pending = false;
  double enter_x = 0, enter_y = 0;
};
void connect_drag_signals(GtkWidget* webview, DragSource* source);

// A foreign page laid over a window's page (see Shell::create_child_page).
struct ChildPage {
  std::string host;
  GtkWidget* webview = nullptr;
  WebKitUserContentManager* content = nullptr;
  PageRect rect;
  std::unique_ptr<ForeignPage> page;
  DragSource drag;
};

struct WindowRec {
  Shell::Impl* impl = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* webview = nullptr;
  GtkWidget* menubar = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string bridge_key;  // of the page loaded now; see install_bridge
  // The key of the page on screen (its load committed), and while a load
  // replaces it, that page's key: what it says as it goes (its `pagehide`
  // writes) is still heard, until the new page speaks or its load ends.
  std::string shown_key;
  std::string leaving_key;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  DragSource drag;
  bool restore_state = true;
  std::function<bool(const std::string&)> filter;
  // A foreign page's window: never an application page, whatever it loads.
  std::unique_ptr<ForeignPage> foreign;
  // Made when the first child page is laid over this window's page.
  GtkWidget* overlay = nullptr;
  // Events for this window's page not yet handed over, in emit order, and
  // the run it is running now (0: none); see the shell's emitter.
  std::deque<std::shared_ptr<const std::string>> events;
  std::uint64_t events_run = 0;
  guint events_stall = 0;
};

// The window signals every shell window carries (state, focus, closing).
void connect_window_signals(WindowRec& rec);

// The shell's emitter: events queued in emit order and handed to each page
// in runs (page_events.cpp).
std::shared_ptr<event_sink::FrontendEmitter> make_page_event_queue(std::weak_ptr<Shell::Impl> impl);


struct Shell::Impl {
  Shell* shell = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitWebContext* foreign_context = nullptr;  // made on first use
  std::map<std::string, std::unique_ptr<ChildPage>> children;  // main thread only
  std::map<std::string, std::unique_ptr<WindowRec>> windows;  // main thread only
  WindowEventHandler window_handler;
  DragDropHandler drag_handler;
  ExitHandler exit_handler;
  GtkWidget* app_menu = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  MenuFactory menu_factory;
  std::unique_ptr<WindowStateStore> states;
  std::mutex commands_mutex;
  std::shared_ptr<InvocationHandler> command_handler;  // under commands_mutex
  // Commands a page sent before the program set its handler (its window is
  // made while the program still starts): run once it is set. Under
  // commands_mutex.
  bool holding = false;
  std::vector<Invocation> waiting;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  std::atomic<bool> alive{true};
  int exit_code = 0;
  std::atomic<bool> restart{false};
  bool loop_running = false;
  bool exit_requested = false;  // the exit handler has been started
  bool exiting = false;         // the loop is to end

  WindowRec* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  void fire(const std::string& label, WindowEvent& event) {
    if (window_handler) window_handler(*shell, label, event);
  }

  void capture_state(WindowRec& rec) {
    if (!rec.restore_state || !rec.window) return;
    SavedWindowState s;
    auto prev = states->get(rec.label);
    if ((rec.maximized || rec.fullscreen) && prev) {
      // Keep the normal geometry under a maximized or fullscreen window.
      s = *prev;
    } else {
      gtk_window_get_size(GTK_WINDOW(rec.window), &s.width, &s.height);
      gtk_window_get_position(GTK_WINDOW(rec.window), &s.x, &s.y);
    }
    s.maximized = rec.maximized;
    s.fullscreen = rec.fullscreen;
    s.decorated = gtk_window_get_decorated(GTK_WINDOW(rec.window));
    if (s.width > 0 && s.height > 0) states->put(rec.label, s);
  }

  void save_states() {
    for (auto& [label, rec] : windows) capture_state(*rec);
    if (auto st = states->save(); !st) log::warn("[window_state] {}", st.error());
  }
};


template <class F>
auto with_window(const std::shared_ptr<Shell::Impl>& shared, const std::string& label, F fn)
    -> Result<std::invoke_result_t<F, WindowRec&>> {
  using R = std::invoke_result_t<F, WindowRec&>;
  std::weak_ptr<Shell::Impl> weak = shared;
  auto r = call_on_main([weak, label, fn]() -> Result<R> {
    auto impl = weak.lock();
    if (!impl) return Err("the window system is gone");
    auto* rec = impl->find(label);
    if (!rec || !rec->window) return Errf("window not found: {}", label);
    if constexpr (std::is_void_v<R>) {
      fn(*rec);
      return {};
    } else {
      return fn(*rec);
    }
  });
  if (!r) return std::unexpected(r.error());
  return std::move(*r);
}

// Runs `body` as an async function in the view `find` gives on the main
// loop, in the named script world (the page's own when null), and waits for
// its text (a value that is not a string as JSON). Windows of the
// application and foreign pages both use it.
Result<std::string> run_view_script(std::function<Result<WebKitWebView*>()> find, const std::string& body,
                                    const char* world);

}  // namespace tolvex::desktop
