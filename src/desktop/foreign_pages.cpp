/*
 * Hosts web pages from outside the application in GTK web views, either as the body of a new
 * window or as a child laid over a window's own view. The public calls hop to the main loop with
 * call_on_main, find the page by label and act on its view; WebKit's signals come back to the
 * handlers here, which turn them into calls of the page's hooks. Shell::Impl's maps own the
 * records while the signals carry raw pointers into them, so a record must stay put on the heap
 * for as long as its view can signal.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/deadline.h"
#include "core/channel.h"
#include "core/unicode.h"
#include "desktop/shell.h"
#include "desktop/shell_impl.h"

// Web pages that are not the application's: a window of their own or a page
// laid over a window's page. Each runs on the main loop.

namespace tolvex::desktop {

namespace {

// The handler is registered in this world and eval_foreign and run_foreign_script evaluate in it;
// with differing names the scripts would not find the handler.
const std::string kWorld(kForeignWorld);
const std::string kHandler(kForeignHandler);

// Made on first use and then shared, so foreign pages see one common ephemeral store. The pointer
// returned is borrowed: impl keeps the reference.
WebKitWebContext* foreign_context(Shell::Impl& impl) {
  if (!impl.foreign_context) {
    // Ephemeral data, and none of the application's schemes: what a page
    // stores lasts until exit, and it cannot load the application's files.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    impl.foreign_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    // The context holds its own reference to the data manager, so the one from its creation is
    // dropped here.
    g_object_unref(data);
  }
  return impl.foreign_context;
}

// Brings two spellings of a path to one form without touching the disk, so symbolic links are not
// resolved. "/a/b/../c/" normalizes to "/a/c/", which has no filename, and its parent path is
// "/a/c". The root "/" has no relative part and stays as it is.
std::string normal_path(const std::string& path) {
  auto p = std::filesystem::path(path).lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  return p.string();
}

// Whether `url` names a file dropped on the page by the last drag (see
// ForeignPage::dropped_files).
bool is_dropped_file(const ForeignPage& page, const std::string& url) {
  if (page.dropped_files.empty()) return false;
  // Gives null for anything but a well-formed file URL, so web addresses end at the next line. The
  // result is in the file system's bytes, hence the conversion to UTF-8 before comparing.
  gchar* file = g_filename_from_uri(url.c_str(), nullptr, nullptr);
  if (!file) return false;
  const std::string asked = normal_path(unicode::to_valid_utf8(file));
  g_free(file);
  return std::ranges::any_of(page.dropped_files, [&](const std::string& d) { return normal_path(d) == asked; });
}

// Returning TRUE tells WebKit the decision has been made here; FALSE leaves it to WebKit's
// default, as for response decisions.
gboolean on_foreign_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer data) {
  auto* page = static_cast<ForeignPage*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  // Comes before the navigate hook, so dropping a file neither replaces the page with that file
  // nor reaches the hook as a navigation.
  if (is_dropped_file(*page, url)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Without a navigate hook the navigation goes ahead.
  if (page->hooks.navigate && !page->hooks.navigate(url)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

// Pages open no windows: window.open and target links end here.
GtkWidget* on_foreign_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Reports a start as load(false, url) and a successful end as load(true, url). WebKit sends
// "finished" after a failure too, so load_failed carries the outcome from on_foreign_load_failed
// to this handler and is reset when the next load starts.
void on_foreign_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* page = static_cast<ForeignPage*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  if (event == WEBKIT_LOAD_STARTED) {
    page->load_failed = false;
    if (page->hooks.load) page->hooks.load(false, url);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (!page->load_failed && page->hooks.load) page->hooks.load(true, url);
  }
}

gboolean on_foreign_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* page = static_cast<ForeignPage*>(data);
  // The "finished" after a failed load is not a page that finished.
  page->load_failed = true;
  // A cancelled load or one the policy stopped (a refused redirect) is not the
  // page's failure: the hooks have said what they refused.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  // The hook gets text in both arguments even where WebKit gives a null address or no error.
  if (page->hooks.load_failed) page->hooks.load_failed(uri ? uri : "", error ? error->message : "load failed");
  // Handled: the previous page stays instead of an error page under the URL.
  return TRUE;
}

void on_foreign_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* page = static_cast<ForeignPage*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (page->hooks.title) page->hooks.title(title ? title : "");
}

gboolean on_foreign_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* page = static_cast<ForeignPage*>(data);
  if (page->hooks.message) {
    // A value with no JSON form, such as undefined, gives null here and reaches the hook as the
    // text "null". The string belongs to the caller and is freed after the hook returns.
    char* json = jsc_value_to_json(value, 0);
    page->hooks.message(json ? json : "null");
    g_free(json);
  }
  // The script's promise settles with nothing: the world's scripts need no answer.
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

// A web view of the foreign context whose only handler lives in the isolated
// world; the page's own world has no `window.webkit`.
GtkWidget* foreign_view(Shell::Impl& impl, ForeignPage* page, WebKitUserContentManager** content_out) {
  // This reference goes to the caller through content_out, apart from the one the view takes. For
  // a child page on_child_destroy gives it back.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The reply form hands the message over as a value (the plain form's
  // signal carries another type in this API).
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler.c_str(), kWorld.c_str());
  g_signal_connect(content, ("script-message-with-reply-received::" + kHandler).c_str(),
                   G_CALLBACK(on_foreign_message), page);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", foreign_context(impl), "user-content-manager", content, nullptr));
  // The handlers get `page` as a bare pointer. Callers keep the ForeignPage in a unique_ptr, so
  // its address holds when the record around it is moved into a map.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_foreign_policy), page);
  g_signal_connect(view, "create", G_CALLBACK(on_foreign_create), page);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_foreign_load), page);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_foreign_load_failed), page);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_foreign_title), page);
  *content_out = content;
  return view;
}

// GTK asks this whenever the overlay is laid out. The pixels are worked out anew from the
// requested rect, so a page cut by a small window regains its size when the window grows. FALSE
// leaves a widget that is not a child page to the overlay's own placement.
gboolean on_child_position(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  for (auto& [label, child] : impl->children) {
    if (child->webview != widget) continue;
    auto pixels = child_page_pixels(child->rect, gtk_widget_get_allocated_width(GTK_WIDGET(overlay)),
                                    gtk_widget_get_allocated_height(GTK_WIDGET(overlay)));
    allocation->x = pixels.x;
    allocation->y = pixels.y;
    allocation->width = pixels.width;
    allocation->height = pixels.height;
    return TRUE;
  }
  return FALSE;
}

// Puts the window's own web view into an overlay, once, so pages can be laid
// over it.
GtkWidget* overlay_of(WindowRec& rec) {
  if (rec.overlay) return rec.overlay;
  GtkWidget* overlay = gtk_overlay_new();
  // Removing the view from the box drops the box's reference; without this extra one the view
  // would be destroyed on its way to the overlay.
  g_object_ref(rec.webview);
  gtk_container_remove(GTK_CONTAINER(rec.box), rec.webview);
  gtk_container_add(GTK_CONTAINER(overlay), rec.webview);
  g_object_unref(rec.webview);
  gtk_box_pack_start(GTK_BOX(rec.box), overlay, TRUE, TRUE, 0);
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), rec.impl);
  gtk_widget_show_all(overlay);
  rec.overlay = overlay;
  return overlay;
}

void on_child_destroy(GtkWidget* widget, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  for (auto it = impl->children.begin(); it != impl->children.end(); ++it) {
    if (it->second->webview != widget) continue;
    // Taken out of the map before it is freed, so the map no longer holds the entry when the
    // ChildPage and its hooks are destroyed at the return.
    auto owned = std::move(it->second);
    impl->children.erase(it);
    if (owned->content) g_object_unref(owned->content);
    return;
  }
}

// Runs fn on the main thread with the child of that label. There are two layers of failure: the
// outer result fails when the main loop did not answer in time, the inner one when the shell or
// the child is gone.
template <class F>
Status with_child(const std::shared_ptr<Shell::Impl>& shared, const std::string& label, F fn) {
  // After a timeout the task may still run later, so it holds the shell weakly and owns copies of
  // the label and fn.
  std::weak_ptr<Shell::Impl> weak = shared;
  auto r = call_on_main([weak, label, fn]() -> Status {
    auto impl = weak.lock();
    if (!impl) return Err("the window system is gone");
    auto it = impl->children.find(label);
    if (it == impl->children.end()) return Errf("webview not found: {}", label);
    fn(*it->second);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return *r;
}

// The web view of a foreign window or child page.
Result<WebKitWebView*> foreign_view_of(Shell::Impl& impl, const std::string& label) {
  // Children are looked up before windows. A window counts only if it is foreign, which keeps
  // eval_foreign and load_foreign away from the application's own pages. The view is borrowed, so
  // use it within the same main thread task.
  if (auto it = impl.children.find(label); it != impl.children.end()) return WEBKIT_WEB_VIEW(it->second->webview);
  if (auto* rec = impl.find(label); rec && rec->foreign && rec->webview) return WEBKIT_WEB_VIEW(rec->webview);
  return Errf("webview not found: {}", label);
}

}  // namespace

Status Shell::create_foreign_window(ForeignPageOptions o) {
  auto result = call_on_main([this, o = std::move(o)]() mutable -> Status {
    if (impl_->find(o.label)) return Errf("a webview with label `{}` already exists", o.label);
    auto rec = std::make_unique<WindowRec>();
    rec->impl = impl_.get();
    rec->label = o.label;
    rec->restore_state = false;
    rec->foreign = std::make_unique<ForeignPage>(ForeignPage{impl_.get(), o.label, std::move(o.hooks)});
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    rec->window = w;
    gtk_window_set_title(GTK_WINDOW(w), o.title.c_str());
    gtk_window_set_role(GTK_WINDOW(w), o.label.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w), o.width, o.height);
    GdkGeometry hints{};
    hints.min_width = o.min_size.first;
    hints.min_height = o.min_size.second;
    gtk_window_set_geometry_hints(GTK_WINDOW(w), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(w), TRUE);
    gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
    rec->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(w), rec->box);
    rec->webview = foreign_view(*impl_, rec->foreign.get(), &rec->content);
    gtk_box_pack_start(GTK_BOX(rec->box), rec->webview, TRUE, TRUE, 0);
    connect_window_signals(*rec);
    // `drag` is a field of the heap-allocated record, so the address given to the signals still
    // holds after the unique_ptr moves into the map below.
    rec->drag = {impl_.get(), o.label, rec->foreign.get()};
    connect_drag_signals(rec->webview, &rec->drag);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(rec->webview), o.url.c_str());
    gtk_widget_show_all(w);
    impl_->windows.emplace(o.label, std::move(rec));
    return {};
  });
  if (!result) return std::unexpected(result.error());
  return *result;
}

// Cuts the requested rectangle to the area by its edges, so a part outside is lost rather than
// pushed inside. In an area 800 wide, x -10 with width 100 gives edges 0 and 90, so width 90; x
// 790 with width 50 gives 790 and 800, so width 10.
PixelRect child_page_pixels(const PageRect& rect, int area_width, int area_height) {
  constexpr int kLargest = 32767;
  // A GTK widget not yet laid out reports a size of 1, so an area that small is taken as unknown
  // and only the largest size limits the page.
  const double width_limit = area_width > 1 ? std::min(area_width, kLargest) : kLargest;
  const double height_limit = area_height > 1 ? std::min(area_height, kLargest) : kLargest;
  // Worked out as doubles and cut before any conversion, so nothing is out
  // of an int's range; not-a-number counts as the lowest value.
  auto fit = [](double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double x0 = fit(rect.x, 0, width_limit);
  const double y0 = fit(rect.y, 0, height_limit);
  // x0 is already within 0 and the limit, so the clamp's bounds are in order and the width cannot
  // be negative. An x of minus infinity with an infinite width sums to not-a-number and gives x0,
  // a width of 0.
  const double x1 = fit(rect.x + fit(rect.width, 0, kInf), x0, width_limit);
  const double y1 = fit(rect.y + fit(rect.height, 0, kInf), y0, height_limit);
  PixelRect out{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
  // A page wholly past the edge, such as x 900 in a width of 800, has both edges at 800; its width
  // of 0 becomes 1.
  out.width = std::max(out.width, 1);
  out.height = std::max(out.height, 1);
  return out;
}

Status Shell::create_child_page(const std::string& host, ForeignPageOptions o, PageRect bounds) {
  auto result = call_on_main([this, host, o = std::move(o), bounds]() mutable -> Status {
    auto* rec = impl_->find(host);
    if (!rec || !rec->window) return Errf("window not found: {}", host);
    if (impl_->children.contains(o.label)) return Errf("a webview with label `{}` already exists", o.label);
    auto child = std::make_unique<ChildPage>();
    child->host = host;
    child->rect = bounds;
    child->page = std::make_unique<ForeignPage>(ForeignPage{impl_.get(), o.label, std::move(o.hooks)});
    child->webview = foreign_view(*impl_, child->page.get(), &child->content);
    GtkWidget* view = child->webview;
    // In the map before the overlay gets the view, because on_child_position finds the rectangle
    // by searching the map. `child` is empty from here on, which is why `view` was copied first
    // and `drag` is reached through the map.
    impl_->children.emplace(o.label, std::move(child));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_of(*rec)), view);
    g_signal_connect(view, "destroy", G_CALLBACK(on_child_destroy), impl_.get());
    auto& drag = impl_->children.at(o.label)->drag;
    drag = {impl_.get(), o.label, impl_->children.at(o.label)->page.get()};
    connect_drag_signals(view, &drag);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), o.url.c_str());
    gtk_widget_show(view);
    return {};
  });
  if (!result) return std::unexpected(result.error());
  return *result;
}

// False also when the shell is gone or the main loop did not answer in time, so it does not prove
// that the label is free.
bool Shell::has_child_page(const std::string& label) {
  auto r = call_on_main([weak = std::weak_ptr<Impl>(impl_), label] {
    auto impl = weak.lock();
    return impl && impl->children.contains(label);
  });
  return r && *r;
}

// The view's top left corner within its toplevel, in device pixels: (10, 40) at scale factor 2
// gives (20, 80). Empty when the label is unknown, the view is not realized or not inside a
// toplevel, or the main loop did not answer.
std::optional<std::pair<int, int>> Shell::webview_position(const std::string& label) {
  auto r = call_on_main([weak = std::weak_ptr<Impl>(impl_), label]() -> std::optional<std::pair<int, int>> {
    auto impl = weak.lock();
    if (!impl) return std::nullopt;
    GtkWidget* view = nullptr;
    if (auto it = impl->children.find(label); it != impl->children.end())
      view = it->second->webview;
    else if (auto* rec = impl->find(label))
      view = rec->webview;
    if (!view || !gtk_widget_get_realized(view)) return std::nullopt;
    GtkWidget* top = gtk_widget_get_toplevel(view);
    int x = 0, y = 0;
    if (!gtk_widget_is_toplevel(top) || !gtk_widget_translate_coordinates(view, top, 0, 0, &x, &y)) return std::nullopt;
    int scale = gtk_widget_get_scale_factor(view);
    return std::pair{x * scale, y * scale};
  });
  return r ? *r : std::nullopt;
}

// Stores the rectangle and asks for a new layout; the view moves when GTK next calls
// on_child_position, which may be after this returns.
Status Shell::set_child_page_bounds(const std::string& label, PageRect bounds) {
  return with_child(impl_, label, [bounds](ChildPage& c) {
    c.rect = bounds;
    gtk_widget_queue_resize(c.webview);
  });
}

Status Shell::show_child_page(const std::string& label) {
  return with_child(impl_, label, [](ChildPage& c) { gtk_widget_show(c.webview); });
}

// The page stays alive and keeps its label; show_child_page brings it back.
Status Shell::hide_child_page(const std::string& label) {
  return with_child(impl_, label, [](ChildPage& c) { gtk_widget_hide(c.webview); });
}

// Destroying the widget runs on_child_destroy, which frees the ChildPage itself, so nothing may
// touch `c` after that call. The label can then be used again.
Status Shell::close_child_page(const std::string& label) {
  return with_child(impl_, label, [](ChildPage& c) { gtk_widget_destroy(c.webview); });
}

// Success means the script was handed to the view. No callback is given, so its value and any
// exception it throws go unreported; run_foreign_script is the call that returns a result.
Status Shell::eval_foreign(const std::string& label, const std::string& script) {
  auto r = call_on_main([weak = std::weak_ptr<Impl>(impl_), label, script]() -> Status {
    auto impl = weak.lock();
    if (!impl) return Err("the window system is gone");
    auto view = TRY(foreign_view_of(*impl, label));
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kWorld.c_str(), nullptr, nullptr, nullptr, nullptr);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return *r;
}

// Success means the load was requested. It still passes through on_foreign_policy, so the navigate
// hook can refuse it, and a later failure arrives through the load_failed hook.
Status Shell::load_foreign(const std::string& label, const std::string& url) {
  auto r = call_on_main([weak = std::weak_ptr<Impl>(impl_), label, url]() -> Status {
    auto impl = weak.lock();
    if (!impl) return Err("the window system is gone");
    auto view = TRY(foreign_view_of(*impl, label));
    webkit_web_view_load_uri(view, url.c_str());
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return *r;
}

Result<std::string> Shell::run_foreign_script(const std::string& label, const std::string& body) {
  // A finder instead of a view pointer: each call looks the label up again, so a page closed in
  // the meantime gives an error and not a dangling pointer.
  auto find = [weak = std::weak_ptr<Impl>(impl_), label]() -> Result<WebKitWebView*> {
    auto impl = weak.lock();
    if (!impl) return Err("the window system is gone");
    return foreign_view_of(*impl, label);
  };
  return run_view_script(find, body, kWorld.c_str());
}

}  // namespace tolvex::desktop
