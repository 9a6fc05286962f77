/*
 * Reads and changes single windows, named by label, through GTK and WebKit. The window operations
 * pass a small lambda to with_window, which runs it on the main loop, looks the record up there
 * and turns an unknown label into an error, so the lambda can use the record directly. A good
 * Status says that the request was made, not that the window manager or the page has carried it
 * out. Scripts and snapshots answer later: a WebKit callback sends their result through a one-shot
 * channel, and wait_for_loop waits for it.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>


#include "app_context/origin.h"
#include "desktop/shell.h"
#include "desktop/shell_impl.h"

// Operations on single windows; each runs on the main loop.

namespace tolvex::desktop {

bool Shell::has_window(const std::string& label) {
  // The task owns what it reads: it may run after this call has given up.
  auto r = call_on_main([weak = std::weak_ptr<Impl>(impl_), label] {
    auto impl = weak.lock();
    return impl && impl->find(label) != nullptr;
  });
  // A call that never ran on the main loop also answers false, so false does not prove that the
  // window is gone.
  return r && *r;
}

// The labels come in sorted order, since `windows` is a std::map. The list is a copy and may be
// out of date once the caller reads it. It is empty both when there are no windows and when the
// main loop could not be asked.
std::vector<std::string> Shell::window_labels() {
  auto r = call_on_main([weak = std::weak_ptr<Impl>(impl_)] {
    std::vector<std::string> labels;
    auto impl = weak.lock();
    if (!impl) return labels;
    for (auto& [label, rec] : impl->windows) labels.push_back(label);
    return labels;
  });
  return r ? *r : std::vector<std::string>{};
}

Status Shell::show(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) {
    gtk_widget_show(r.window);
    log::debug("[desktop] window {} shown", r.label);
  });
}

Status Shell::hide(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) {
    // Taken before hiding, while the window still has its size and position on screen. This only
    // updates the store in memory; save_states() writes the file.
    r.impl->capture_state(r);
    gtk_widget_hide(r.window);
  });
}

Status Shell::focus(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) { gtk_window_present(GTK_WINDOW(r.window)); });
}
Status Shell::minimize(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) { gtk_window_iconify(GTK_WINDOW(r.window)); });
}
Status Shell::unminimize(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) { gtk_window_deiconify(GTK_WINDOW(r.window)); });
}
Status Shell::maximize(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) { gtk_window_maximize(GTK_WINDOW(r.window)); });
}
Status Shell::toggle_maximize(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) {
    // GTK is asked rather than the record's `maximized` flag, so the choice rests on the state GTK
    // knows at this moment.
    if (gtk_window_is_maximized(GTK_WINDOW(r.window)))
      gtk_window_unmaximize(GTK_WINDOW(r.window));
    else
      gtk_window_maximize(GTK_WINDOW(r.window));
  });
}
Status Shell::set_fullscreen(const std::string& label, bool fullscreen) {
  return with_window(impl_, label, [fullscreen](WindowRec& r) {
    if (fullscreen)
      gtk_window_fullscreen(GTK_WINDOW(r.window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(r.window));
    // The GTK calls above only ask the window manager. Setting the flag here makes is_fullscreen()
    // and capture_state() see the requested state at once.
    r.fullscreen = fullscreen;
  });
}
// Acts like the user's close button: GTK emits "delete-event", whose handlers may keep the window
// open. destroy() below does not ask.
Status Shell::close(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) { gtk_window_close(GTK_WINDOW(r.window)); });
}
Status Shell::destroy(const std::string& label) {
  // The "destroy" handlers run inside this call, so nothing may use the record after it.
  return with_window(impl_, label, [](WindowRec& r) { gtk_widget_destroy(r.window); });
}
Status Shell::reload(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) { webkit_web_view_reload(WEBKIT_WEB_VIEW(r.webview)); });
}
Status Shell::editing_command(const std::string& label, const std::string& command) {
  return with_window(impl_, label, [command](WindowRec& r) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(r.webview), command.c_str());
  });
}
// Only starts the load, so success does not mean that the page arrived. The address goes through
// app_page_url first, so url() may later give a different text from the one passed in.
Status Shell::navigate(const std::string& label, const std::string& url) {
  return with_window(impl_, label, [url](WindowRec& r) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(r.webview), app_context::app_page_url(url).c_str());
  });
}
Status Shell::set_title(const std::string& label, const std::string& title) {
  return with_window(impl_, label, [title](WindowRec& r) { gtk_window_set_title(GTK_WINDOW(r.window), title.c_str()); });
}
Status Shell::remove_menu(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) {
    // A window without a menu bar counts as success, so calling this twice is harmless.
    if (!r.menubar) return;
    gtk_container_remove(GTK_CONTAINER(r.box), r.menubar);
    // Removing the bar drops the box's reference, which may free the widget. The pointer is
    // cleared so that no later call touches it.
    r.menubar = nullptr;
  });
}
Status Shell::set_size(const std::string& label, int width, int height) {
  return with_window(impl_, label, [width, height](WindowRec& r) {
    gtk_window_resize(GTK_WINDOW(r.window), width, height);
  });
}
Status Shell::set_position(const std::string& label, int x, int y) {
  return with_window(impl_, label, [x, y](WindowRec& r) { gtk_window_move(GTK_WINDOW(r.window), x, y); });
}
Status Shell::set_opacity(const std::string& label, double opacity) {
  return with_window(impl_, label, [opacity](WindowRec& r) { gtk_widget_set_opacity(r.window, opacity); });
}
Status Shell::set_theme(const std::string& label, WindowTheme theme) {
  // The record is not used, but with_window still looks it up, so an unknown label is an error
  // even though the setting is shared by the process.
  return with_window(impl_, label, [theme](WindowRec&) {
    // GTK 3 themes are per process: the preference applies to every window.
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    if (theme == WindowTheme::System)
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    else
      g_object_set(settings, "gtk-application-prefer-dark-theme", theme == WindowTheme::Dark, nullptr);
  });
}

Result<bool> Shell::is_visible(const std::string& label) {
  // This is the widget's own visible flag. A minimized window, or one covered by others, still
  // counts as visible.
  return with_window(impl_, label, [](WindowRec& r) -> bool { return gtk_widget_get_visible(r.window); });
}
Result<bool> Shell::is_focused(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) -> bool { return gtk_window_is_active(GTK_WINDOW(r.window)); });
}
Result<bool> Shell::is_minimized(const std::string& label) {
  // Answered from the record's flag, as is_fullscreen() does, while is_maximized() asks GTK.
  return with_window(impl_, label, [](WindowRec& r) { return r.minimized; });
}
Result<bool> Shell::is_maximized(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) -> bool { return gtk_window_is_maximized(GTK_WINDOW(r.window)); });
}
Result<bool> Shell::is_fullscreen(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) { return r.fullscreen; });
}
Result<std::pair<int, int>> Shell::inner_size(const std::string& label) {
  // GTK's size leaves out the window manager's frame and is in application pixels, not multiplied
  // by the scale factor.
  return with_window(impl_, label, [](WindowRec& r) {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(r.window), &w, &h);
    return std::pair{w, h};
  });
}
Result<std::pair<int, int>> Shell::outer_position(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
    return std::pair{x, y};
  });
}
Result<double> Shell::scale_factor(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) -> double { return gtk_widget_get_scale_factor(r.window); });
}
Result<std::string> Shell::url(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) {
    // The address is null until the view has loaded something; the caller then gets an empty
    // string, not an error.
    const char* u = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(r.webview));
    return std::string(u ? u : "");
  });
}
Result<std::string> Shell::title(const std::string& label) {
  return with_window(impl_, label, [](WindowRec& r) {
    // This is the title of the page's document. The window title that set_title() sets is a
    // separate value and is not read here.
    const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(r.webview));
    return std::string(t ? t : "");
  });
}

// Having no display or no monitor is a good result holding nullopt. An error means that the main
// loop could not run the query.
Result<std::optional<Monitor>> Shell::primary_monitor() {
  auto r = call_on_main([]() -> std::optional<Monitor> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // A desktop need not name a primary monitor; the first one listed then stands in for it.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int scale = gdk_monitor_get_scale_factor(m);
    // GDK reports geometry in application pixels, and the factor turns it into device pixels: a
    // monitor of 1920 x 1080 at scale 2 is returned as 3840 x 2160 with scale 2.0.
    return Monitor{g.x * scale, g.y * scale, g.width * scale, g.height * scale, double(scale)};
  });
  if (!r) return std::unexpected(r.error());
  return *r;
}

Status Shell::eval(const std::string& label, const std::string& script) {
  return with_window(impl_, label, [script](WindowRec& r) {
    // The length -1 means that the text ends at its null byte. No callback is given, so the
    // script's value and its errors are dropped; run_script() is the call that reports them.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(r.webview), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

namespace {

// Waits for a one-shot answer of the main loop; on the main thread the loop
// keeps running meanwhile, since it is the one to deliver the answer.
// How long a script run in a page (a test's driver) may take to answer.
inline constexpr core::NamedTimeout kScriptAnswer{"desktop.script_answer", std::chrono::seconds(10)};

Result<std::string> wait_for_loop(core::OneShot<std::string>::Receiver& receiver, std::string_view what) {
  auto deadline = core::Deadline::after(kScriptAnswer.get());
  if (on_main_thread())
    while (!receiver.ready() && !deadline.expired())
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  auto value = receiver.wait(deadline);
  if (!value) {
    // Failed carries the message that the callback gave to fail(). The other kinds are reported as
    // a time-out of `what`.
    if (value.error().kind == core::OneShotError::Failed) return Err(value.error().message);
    return Errf("{} timed out", what);
  }
  return std::move(*value);
}

}  // namespace

Result<std::string> run_view_script(std::function<Result<WebKitWebView*>()> find, const std::string& body,
                                    const char* world) {
  using Done = core::OneShot<std::string>::Sender;
  auto [sender, receiver] = core::OneShot<std::string>::make();
  auto done = std::make_shared<Done>(std::move(sender));
  // The body needs its own `return` to give a value, and a promise is awaited. "return 1 + 1"
  // answers the text 2, "return 'hi'" answers hi without quotes, and a body that returns nothing
  // leaves JSON.stringify with undefined, which the callback below sends as the word "undefined".
  std::string wrapped = "const __v = await (async () => {" + body +
                        "})(); return typeof __v === 'string' ? __v : JSON.stringify(__v);";
  auto started = call_on_main([find = std::move(find), done, wrapped, world]() -> Status {
    // The view is looked up here, on the main loop, and used at once, so it cannot be destroyed in
    // between.
    auto view = TRY(find());
    // WebKit passes only one plain pointer to the callback, so a share of the sender travels in a
    // heap object.
    auto* holder = new std::shared_ptr<Done>(done);  // freed by the callback
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, world, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Taking ownership first frees the holder on each way out of the callback.
          std::unique_ptr<std::shared_ptr<Done>> holder(static_cast<std::shared_ptr<Done>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // No value means that the script threw, its promise was rejected or the view could not
          // run it. WebKit's message goes to the waiting caller.
          if (!value) {
            (*holder)->fail(error ? error->message : "script failed");
            if (error) g_error_free(error);
            return;
          }
          char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
          (*holder)->send(text ? text : "undefined");
          g_free(text);
          g_object_unref(value);
        },
        holder);
    return {};
  });
  // There are two layers: the outer error says that the task did not run on the main loop, the
  // inner one that `find` gave no view.
  if (!started) return std::unexpected(started.error());
  if (!*started) return std::unexpected(started->error());
  // This function gives up its share before waiting, so that it does not keep the sender alive
  // itself.
  done.reset();
  return wait_for_loop(receiver, "script");
}

Result<std::string> Shell::run_script(const std::string& label, const std::string& body) {
  std::weak_ptr<Impl> weak = impl_;
  // Runs later on the main loop, so it holds the shell weakly and the label by copy. The checks
  // are those of with_window, which cannot be used here because the view must be found inside
  // run_view_script's own task.
  auto find = [weak, label]() -> Result<WebKitWebView*> {
    auto impl = weak.lock();
    if (!impl) return Err("the window system is gone");
    auto* rec = impl->find(label);
    if (!rec || !rec->window) return Errf("window not found: {}", label);
    return WEBKIT_WEB_VIEW(rec->webview);
  };
  return run_view_script(find, body, nullptr);
}

Result<std::string> Shell::snapshot_png(const std::string& label) {
  using Done = core::OneShot<std::string>::Sender;
  auto [sender, receiver] = core::OneShot<std::string>::make();
  auto done = std::make_shared<Done>(std::move(sender));
  // Works like run_view_script: success here only means that the snapshot was started, and the PNG
  // bytes come through the channel.
  auto started = with_window(impl_, label, [done](WindowRec& r) {
    auto* holder = new std::shared_ptr<Done>(done);  // freed by the callback
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(r.webview), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Done>> holder(static_cast<std::shared_ptr<Done>*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            (*holder)->fail(error ? error->message : "snapshot failed");
            if (error) g_error_free(error);
            return;
          }
          std::string bytes;
          // Cairo hands over the PNG in pieces, which are appended in order. The writing ends
          // before this call returns, so the pointer to the local `bytes` stays valid throughout.
          cairo_surface_write_to_png_stream(
              surface,
              [](void* closure, const unsigned char* data, unsigned int length) {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
                return CAIRO_STATUS_SUCCESS;
              },
              &bytes);
          cairo_surface_destroy(surface);
          (*holder)->send(std::move(bytes));
        },
        holder);
  });
  if (!started) return std::unexpected(started.error());
  done.reset();
  return wait_for_loop(receiver, "snapshot");
}

Result<std::uint32_t> Shell::window_pixel(const std::string& label, int x, int y) {
  auto r = with_window(impl_, label, [x, y](WindowRec& rec) -> Result<std::uint32_t> {
    // The box has no GdkWindow until it is realized, so a window that was never shown gives an
    // error instead of a pixel.
    GdkWindow* window = gtk_widget_get_window(rec.box);
    if (!window) return Err("window not shown");
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
    if (!pixels) return Err("no pixels at that point");
    const guchar* p = gdk_pixbuf_get_pixels(pixels);
    // The channels are 8 bits each, red first, and an alpha byte is ignored: 0x12, 0x34, 0x56
    // become 0x123456. The value is built before the pixbuf that owns `p` is released.
    std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    g_object_unref(pixels);
    return rgb;
  });
  // with_window reports a missing window in the outer result; `*r` is the lambda's own result,
  // with the pixel or its error.
  if (!r) return std::unexpected(r.error());
  return *r;
}

}  // namespace tolvex::desktop
