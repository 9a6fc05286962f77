#pragma once
// The webview shell: GTK windows with one WebKit webview each, known by label;
// the application scheme and asset protocol; the command bridge; events pushed
// to pages; the application menu bar; the plug-ins pages may call.
//
// Every method may be called from any thread while the shell lives. Window
// work runs on the GTK main loop: from the main thread in place, from other
// threads posted there and waited for (kMainThreadCallTimeout); posted tasks
// hold the shell's state weakly. Handlers set below are called on the main
// thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "desktop/app_scheme.h"
#include "desktop/shell_types.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::desktop {

class WindowStateStore;

// Serves a request path of the application scheme, or nothing (404).
using AppSchemeServer = std::function<std::optional<SchemeResponse>(std::string_view url_path)>;

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  // Answers the application scheme (required).
  AppSchemeServer serve_app;
  // Resolves an asset-protocol path to the file it may serve, or refuses it
  // (required; without it every asset request is refused).
  AssetResolver resolve_asset;
  // Where the window-state file lives (the application data folder).
  std::filesystem::path data_dir;
  // Opens a URL or path with the system's handler (default: xdg-open).
  std::function<Status(const std::string&)> opener;
};

// What a foreign page's hooks hear, on the main loop.
struct ForeignPageHooks {
  // Before each navigation of any frame, redirects included: allow or not.
  std::function<bool(const std::string& url)> navigate;
  // The page's own load started (false) or finished (true); a failed load
  // does not finish.
  std::function<void(bool finished, const std::string& url)> load;
  // The page's own load failed; the previous page stays.
  std::function<void(const std::string& url, const std::string& error)> load_failed;
  std::function<void(const std::string& title)> title;
  // A message posted by the shell's scripts in the isolated world, as JSON.
  std::function<void(const std::string& json)> message;
};

struct ForeignPageOptions {
  std::string label;
  std::string url;
  std::string title;  // windows only
  int width = 1100;
  int height = 820;
  std::pair<int, int> min_size{480, 360};
  ForeignPageHooks hooks;
};

struct PageRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A child page's rectangle in whole pixels, cut to the area it is laid over
// (values far out of range, or not finite, would not fit an int); at least
// one pixel each way. An area not allocated yet counts as 32767 square.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};
PixelRect child_page_pixels(const PageRect& rect, int area_width, int area_height);

// The isolated world of the shell's scripts on foreign pages, and the name
// of their message handler there.
inline constexpr std::string_view kForeignWorld = "tolvex-dock";
inline constexpr std::string_view kForeignHandler = "dock";

struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // relative: a page of the application scheme
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size;
  std::optional<std::pair<int, int>> position;  // logical points
  bool center = false;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool with_menu = false;      // the application menu bar above the page
  bool restore_state = true;   // size, position, maximized, fullscreen
  // Whether the page slows down while the window is hidden or inactive.
  bool background_throttling = true;
  // Decides each top-level navigation; unset: the application's own filter.
  std::function<bool(const std::string& url)> navigation_filter;
};

enum class WindowEventKind { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused, ThemeChanged };

struct WindowEvent {
  WindowEventKind kind;
  bool prevent_close = false;  // CloseRequested: set to keep the window
};

enum class DragDropKind { Enter, Over, Drop, Leave };

struct DragDropEvent {
  DragDropKind kind;
  double x = 0;  // physical pixels, relative to the webview
  double y = 0;
  std::vector<std::string> paths;
};

struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;  // physical pixels
  double scale = 1.0;
};

enum class WindowTheme { System, Light, Dark };

class Shell {
 public:
  explicit Shell(ShellConfig config);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const ShellConfig& config() const { return config_; }

  // --- handlers (set before windows exist) ---
  using WindowEventHandler = std::function<void(Shell&, const std::string& label, WindowEvent&)>;
  using DragDropHandler = std::function<void(Shell&, const std::string& webview_label, const DragDropEvent&)>;
  // Starts the exit clean-up and calls `finished` (from any thread, once)
  // when it is over; the loop keeps serving windows and commands until then.
  using ExitHandler = std::function<void(Shell&, std::function<void()> finished)>;
  void on_window_event(WindowEventHandler handler);
  void on_drag_drop(DragDropHandler handler);
  // Runs once, on the main thread, when the application is first asked to
  // exit; the loop ends after it reports that it has finished.
  void on_exit_requested(ExitHandler handler);
  // The menu bar that a window created with_menu shows, and the shortcuts of
  // its items (the shell keeps references).
  void set_app_menu(GtkWidget* menubar, GtkAccelGroup* accelerators);
  // Makes another menu bar and its shortcuts, for a window created with_menu
  // once the first bar is in a window (a GTK widget has one parent). Runs
  // on the main loop; the shell takes both.
  using MenuFactory = std::function<std::pair<GtkWidget*, GtkAccelGroup*>()>;
  void set_menu_factory(MenuFactory factory);
  // The label of the window whose menu bar holds this widget (a menu item, or
  // the menu of one), or empty.
  static std::string window_of_menu_widget(GtkWidget* widget);

  // --- windows ---
  Status create_window(WindowOptions options);
  bool has_window(const std::string& label);
  std::vector<std::string> window_labels();
  Status show(const std::string& label);
  Status hide(const std::string& label);
  Status focus(const std::string& label);
  Status minimize(const std::string& label);
  Status unminimize(const std::string& label);
  Status maximize(const std::string& label);
  Status toggle_maximize(const std::string& label);
  Status set_fullscreen(const std::string& label, bool fullscreen);
  Status close(const std::string& label);    // as if the user closed it
  Status destroy(const std::string& label);
  Status reload(const std::string& label);
  // Undo, Redo, Cut, Copy, Paste, SelectAll in the window's page.
  Status editing_command(const std::string& label, const std::string& command);
  Status set_title(const std::string& label, const std::string& title);
  Status remove_menu(const std::string& label);
  Status set_size(const std::string& label, int width, int height);       // logical
  Status set_position(const std::string& label, int x, int y);             // logical
  Status set_opacity(const std::string& label, double opacity);
  Status set_theme(const std::string& label, WindowTheme theme);
  Status navigate(const std::string& label, const std::string& url);
  Result<bool> is_visible(const std::string& label);
  Result<bool> is_focused(const std::string& label);
  Result<bool> is_minimized(const std::string& label);
  Result<bool> is_maximized(const std::string& label);
  Result<bool> is_fullscreen(const std::string& label);
  Result<std::pair<int, int>> inner_size(const std::string& label);     // logical
  Result<std::pair<int, int>> outer_position(const std::string& label); // logical
  Result<double> scale_factor(const std::string& label);
  Result<std::string> url(const std::string& label);
  Result<std::string> title(const std::string& label);
  Result<std::optional<Monitor>> primary_monitor();
  // Runs JavaScript in a window's page (tests and the shell's own hooks).
  Status eval(const std::string& label, const std::string& script);
  // Runs the body of an async function in a window's page, waits for the
  // promise it returns, and answers the result as a string (JSON.stringify of
  // anything that is not a string); the shell's own checks and tests.
  Result<std::string> run_script(const std::string& label, const std::string& body);
  // A PNG of a window's page.
  Result<std::string> snapshot_png(const std::string& label);
  // The colour (0xRRGGBB) the screen shows at a point of the window's
  // content area, pages laid over it included (tests).
  Result<std::uint32_t> window_pixel(const std::string& label, int x, int y);

  // --- foreign pages: web pages that are not the application's ---
  // They load in a context of their own (ephemeral data, no application or
  // asset scheme), get no application bridge and no application events, and
  // talk back only through a message handler in the shell's isolated world.
  // Hooks run on the main loop and must not block it.
  Status create_foreign_window(ForeignPageOptions options);
  // A page laid over a window's own page at a rectangle relative to it
  // (below its menu bar).
  Status create_child_page(const std::string& host, ForeignPageOptions options, PageRect bounds);
  bool has_child_page(const std::string& label);
  // Where a web view (a window's own page or a child page) starts inside its
  // window, in physical pixels; nothing when it is not shown in one.
  std::optional<std::pair<int, int>> webview_position(const std::string& label);
  Status set_child_page_bounds(const std::string& label, PageRect bounds);
  Status show_child_page(const std::string& label);
  Status hide_child_page(const std::string& label);
  Status close_child_page(const std::string& label);
  // Runs a script in the isolated world of a foreign window or child page;
  // nothing comes back.
  Status eval_foreign(const std::string& label, const std::string& script);
  Status load_foreign(const std::string& label, const std::string& url);
  // The same as run_script, in the foreign page's own world (tests).
  Result<std::string> run_foreign_script(const std::string& label, const std::string& body);

  // --- events to pages (only pages of the application's own origin) ---
  // Every event of the native side reaches the pages through this emitter
  // (it holds the shell weakly).
  std::shared_ptr<event_sink::FrontendEmitter> emitter();
  // The payload is JSON text.
  void emit_text(std::string_view event, std::string_view payload_json);
  void emit_text_to(const std::string& label, std::string_view event, std::string_view payload_json);
  // Sees every event as it is emitted, on the emitting thread, before it
  // waits for the pages (benches: what the native side sent beside what a
  // page got). Must not block; none: no watcher.
  using EventWatcher = std::function<void(std::string_view event, std::string_view payload_json)>;
  void watch_events(EventWatcher watcher);

  // --- the application's commands ---
  // Where invocations of the pages go (the dispatcher). The handler is called
  // on the thread that delivers the invocation (the main loop for the bridge),
  // must not block, and answers every invocation. Until one is set,
  // invocations are answered "Command {} not found".
  void set_command_handler(InvocationHandler handler);
  // From now until a handler is set, invocations wait for it instead: a
  // window made while the program still starts gets its first answers from
  // the handler set once it has started.
  void hold_commands();
  // Delivers an invocation as the bridge does.
  void dispatch(Invocation invocation);

  // --- application life ---
  // Opens a URL or path with the system's handler, without waiting.
  Status open_external(const std::string& target);
  // Asks the loop to end with this exit code once the exit handler has
  // finished. Later requests while that runs change nothing.
  void request_exit(int code);
  // Exit handler, then the program is started again (see restart_requested).
  void request_restart();
  bool restart_requested() const;
  // Runs the GTK loop until an exit; returns the exit code.
  int run();
  // Saves the state of every window now.
  void save_window_state();
  std::filesystem::path window_state_file() const;

  // The application's navigation filter: its own pages and loopback
  // development servers load in place; other http(s) pages open outside.
  bool default_navigation_filter(const std::string& url);

  struct Impl;  // GTK side, in shell_impl.h

 private:
  ShellConfig config_;
  std::shared_ptr<Impl> impl_;  // posted tasks hold it weakly
};


}  // namespace tolvex::desktop
