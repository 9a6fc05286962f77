#include "desktop/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "app_context/origin.h"
#include "command_registry/dispatcher.h"
#include "core/crypto.h"
#include "core/deadline.h"
#include "core/executor.h"
#include "core/log.h"
#include "core/unicode.h"
#include "desktop/app_scheme.h"
#include "desktop/bridge_script.h"
#include "desktop/main_thread.h"
#include "desktop/opener.h"
#include "desktop/shell_impl.h"
#include "desktop/window_state.h"
#include "event_sink/event_sink.h"
#include "types/json_io.h"
#include "types/json_writer.h"

namespace tolvex::desktop::bridge {

// What the page's bridge posts: {"cmd": name, "args": {...}}.
struct BridgeMessage {
  std::string cmd;
  std::optional<nlohmann::json> args;
  std::optional<std::string> key;  // the page load's bridge key
};

}  // namespace tolvex::desktop::bridge

TOLVEX_DECLARE_RECORD(tolvex::desktop::bridge::BridgeMessage);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::desktop::bridge::BridgeMessage>::schema() {
  using tolvex::desktop::bridge::BridgeMessage;
  static const RecordSchema schema = make_record_schema<BridgeMessage>(
      "BridgeMessage", {field<&BridgeMessage::cmd>("cmd", Presence::Required), field<&BridgeMessage::args>("args"),
                        field<&BridgeMessage::key>("key")});
  return schema;
}

namespace tolvex::desktop {

using bridge::BridgeMessage;


std::string bridge_answer_text(const command_registry::CommandAnswer& answer) {
  std::string text;
  if (answer) {
    text = R"({"ok":true,"value":)" + answer->text() + "}";
  } else {
    text = R"({"ok":false,"error":)";
    types::append_json_string(text, answer.error());
    text += "}";
  }
  return text;
}

namespace {

// --- the two protocols ---

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  log::debug("[desktop] {} {} {}", response.status, webkit_uri_scheme_request_get_uri(request), response.mime);
  auto* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(r, response.status, nullptr);
  // Text is served as UTF-8; without a charset WebKit would read it as Latin-1.
  std::string type = response.mime;
  if ((type.starts_with("text/") || type == "application/json" || type == "image/svg+xml") &&
      type.find("charset") == std::string::npos)
    type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(r, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(r, headers);
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto& config = impl->shell->config();
  std::optional<SchemeResponse> served;
  if (app_context::url_host(uri) == kAppHost && config.serve_app) served = config.serve_app(path ? path : "/");
  finish_request(request, served ? std::move(*served) : SchemeResponse{404, "text/plain", "not found", {}});
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  auto resolve = impl->shell->config().resolve_asset;
  // Files can be large: read them off the main loop.
  g_object_ref(request);
  core::blocking_pool().post([request, path, resolve] {
    auto response = serve_asset_request(path, resolve);
    post_to_main([request, response = std::move(response)]() mutable {
      finish_request(request, std::move(response));
      g_object_unref(request);
    });
  });
}

// --- the command bridge ---

// The page's JSON.stringify writes a lone UTF-16 surrogate as a \u escape,
// which no UTF-8 text can hold; a JSON parser in the page reads it as U+FFFD
// once it leaves the page as UTF-8, and so do we.
std::string lone_surrogates_replaced(std::string_view text) {
  auto unit_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = text[k];
      int digit = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  auto surrogate = [](int unit, int first, int last) { return unit >= first && unit <= last; };
  std::string out;
  out.reserve(text.size());
  // A backslash is only valid inside a string, so no string tracking is needed.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    int unit = unit_at(i);
    std::size_t length = unit < 0 ? 2 : 6;
    if (surrogate(unit, 0xD800, 0xDBFF) && surrogate(unit_at(i + 6), 0xDC00, 0xDFFF)) {
      length = 12;
    } else if (surrogate(unit, 0xD800, 0xDFFF)) {
      out += "\\ufffd";
      i += 6;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

Result<BridgeMessage> read_bridge_message(std::string_view text) {
  auto message = types::record_from_json_text<BridgeMessage>(text);
  if (message) return message;
  std::string replaced = lone_surrogates_replaced(text);
  return replaced == text ? message : types::record_from_json_text<BridgeMessage>(replaced);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(rec->webview));
  if (!app_context::is_app_origin(uri ? uri : "")) {
    webkit_script_message_reply_return_error_message(reply, "the command bridge is not available to this page");
    return TRUE;
  }
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  auto message = read_bridge_message(text ? text : "");
  g_free(text);
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return TRUE;
  }
  // Only the main frame's copy of the bridge knows the key of this load (or,
  // while a load replaces it, of the page going away); any other frame
  // reaching the handler is refused before a command runs.
  const auto has_key = [&](const std::string& key) {
    return message->key && !key.empty() && crypto::constant_time_equal(*message->key, key);
  };
  const bool current = has_key(rec->bridge_key);
  if (!current && !has_key(rec->leaving_key)) {
    log::warn("[bridge] refused {} from a frame without the bridge key in window {}", message->cmd, rec->label);
    webkit_script_message_reply_return_error_message(reply, "the command bridge is not available to this frame");
    return TRUE;
  }
  // The new page runs: the one before it is gone.
  if (current && rec->shown_key == rec->bridge_key) rec->leaving_key.clear();
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  Invocation inv;
  inv.command = std::move(message->cmd);
  if (message->args && !message->args->is_null()) inv.set_arguments(std::move(*message->args));
  inv.window_label = rec->label;
  inv.webview_label = rec->label;
  inv.origin = app_context::url_origin(uri ? uri : "");
  inv.reply = Reply([context, reply](command_registry::CommandAnswer answer) {
    post_to_main([context, reply, text = bridge_answer_text(answer)] {
      // The answer is handed over as bytes with their length: a C string would
      // be measured and widened to UTF-16 before JavaScriptCore narrows it
      // again, several milliseconds of the main loop for a 1 MB answer.
      GBytes* bytes = g_bytes_new_static(text.data(), text.size());
      JSCValue* v = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  rec->impl->shell->dispatch(std::move(inv));
  return TRUE;
}

// --- navigation ---

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  bool allow = rec->filter ? rec->filter(uri) : rec->impl->shell->default_navigation_filter(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Pages do not open windows of their own; the filter has sent external
    // links to the system browser already.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Gives the next page of the window a fresh bridge key, in the main frame's
// script only. Called before the page's document exists: at creation and when
// a main-frame load starts (its request has not been answered yet, and the
// script update reaches the page's process before the answer does).
void install_bridge(WindowRec& rec) {
  rec.bridge_key = crypto::to_hex(crypto::random_bytes(32));
  const char* allow[] = {"tolvex://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(rec.bridge_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_remove_all_scripts(rec.content);
  webkit_user_content_manager_add_script(rec.content, script);
  webkit_user_script_unref(script);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // The page on screen stays until the new one commits, and goes with a
    // last word (a reload right after a change writes what it had queued).
    rec->leaving_key = rec->shown_key;
    install_bridge(*rec);
  }
  if (event == WEBKIT_LOAD_COMMITTED) rec->shown_key = rec->bridge_key;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (rec->shown_key == rec->bridge_key) rec->leaving_key.clear();
  const char* uri = webkit_web_view_get_uri(view);
  log::info("[desktop] window {} loaded {}", rec->label, uri ? uri : "");
}

// --- window signals ---

void fire_simple(WindowRec* rec, WindowEventKind kind) {
  WindowEvent event{kind};
  std::string label = rec->label;  // the handler may destroy the window
  rec->impl->fire(label, event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  rec->impl->capture_state(*rec);
  WindowEvent event{WindowEventKind::CloseRequested};
  std::string label = rec->label;
  rec->impl->fire(label, event);
  if (!event.prevent_close) {
    if (auto st = rec->impl->states->save(); !st) log::warn("[window_state] {}", st.error());
  }
  return event.prevent_close ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  auto* impl = rec->impl;
  std::string label = rec->label;
  auto it = impl->windows.find(label);
  if (it == impl->windows.end() || it->second.get() != rec) return;
  auto owned = std::move(it->second);
  impl->windows.erase(it);
  if (owned->events_stall) g_source_remove(owned->events_stall);
  if (owned->menubar && owned->menubar == impl->app_menu) {
    // The menu bar outlives the window that showed it.
    gtk_container_remove(GTK_CONTAINER(owned->box), owned->menubar);
  }
  owned->window = nullptr;
  WindowEvent event{WindowEventKind::Destroyed};
  impl->fire(label, event);
  if (owned->content) g_object_unref(owned->content);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  fire_simple(static_cast<WindowRec*>(data), WindowEventKind::Resized);
  return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  log::info("[desktop] window {} is on screen", static_cast<WindowRec*>(data)->label);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  fire_simple(static_cast<WindowRec*>(data), WindowEventKind::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  fire_simple(static_cast<WindowRec*>(data), WindowEventKind::Unfocused);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  rec->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  rec->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  rec->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

bool position_on_a_monitor(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    // The title bar's corner must be on the screen to grab the window.
    if (x + 40 > g.x && x < g.x + g.width && y >= g.y - 10 && y < g.y + g.height - 20) return true;
  }
  return false;
}

// --- drag and drop of files ---

std::vector<std::string> uris_to_paths(gchar** uris) {
  std::vector<std::string> paths;
  for (auto** u = uris; u && *u; ++u) {
    gchar* file = g_filename_from_uri(*u, nullptr, nullptr);
    if (!file) continue;
    paths.push_back(unicode::to_valid_utf8(file));
    g_free(file);
  }
  return paths;
}

void fire_drag(GtkWidget* webview, DragSource* source, DragDropEvent event) {
  auto* impl = source->impl;
  if (!impl->drag_handler) return;
  double scale = gtk_widget_get_scale_factor(webview);
  event.x *= scale;
  event.y *= scale;
  impl->drag_handler(*impl->shell, source->label, event);
}

bool offers_files(GdkDragContext* context) {
  if (!context) return false;
  GdkAtom uris = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uris) return true;
  return false;
}

gboolean on_drag_motion(GtkWidget* webview, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto* source = static_cast<DragSource*>(data);
  if (!source->inside) {
    // A new drag (or the same one back): its files come with WebKit's request.
    source->inside = true;
    source->paths.clear();
    if (source->foreign) source->foreign->dropped_files.clear();
    source->enter_pending = offers_files(context);
    source->enter_x = x;
    source->enter_y = y;
    if (!source->enter_pending) fire_drag(webview, source, {DragDropKind::Enter, double(x), double(y), {}});
  } else if (!source->enter_pending) {
    fire_drag(webview, source, {DragDropKind::Over, double(x), double(y), {}});
  }
  return FALSE;  // WebKit keeps handling the drag
}

void on_drag_leave(GtkWidget* webview, GdkDragContext*, guint, gpointer data) {
  // GTK sends a leave before the drop too: the paths stay for it.
  auto* source = static_cast<DragSource*>(data);
  source->inside = false;
  source->enter_pending = false;
  fire_drag(webview, source, {DragDropKind::Leave, 0, 0, {}});
}

// WebKit's answer to its own request for the drag's data, which comes while
// the drag still moves: the paths are kept for the drop, not a drop.
void on_drag_data_received(GtkWidget* webview, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                           guint, gpointer data) {
  auto* source = static_cast<DragSource*>(data);
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (!uris) return;
  source->paths = uris_to_paths(uris);
  g_strfreev(uris);
  if (source->enter_pending) {
    source->enter_pending = false;
    fire_drag(webview, source, {DragDropKind::Enter, source->enter_x, source->enter_y, source->paths});
  }
}

// The release over the view: the drop, where the pointer is now.
gboolean on_drag_drop(GtkWidget* webview, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* source = static_cast<DragSource*>(data);
  source->enter_pending = false;
  if (source->foreign) source->foreign->dropped_files = source->paths;
  fire_drag(webview, source, {DragDropKind::Drop, double(x), double(y), std::move(source->paths)});
  source->paths.clear();
  return FALSE;  // WebKit ends the drag with the source
}

}  // namespace

void connect_drag_signals(GtkWidget* webview, DragSource* source) {
  g_signal_connect(webview, "drag-motion", G_CALLBACK(on_drag_motion), source);
  g_signal_connect(webview, "drag-leave", G_CALLBACK(on_drag_leave), source);
  g_signal_connect(webview, "drag-data-received", G_CALLBACK(on_drag_data_received), source);
  g_signal_connect(webview, "drag-drop", G_CALLBACK(on_drag_drop), source);
}

void connect_window_signals(WindowRec& rec) {
  GtkWidget* w = rec.window;
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), &rec);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), &rec);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), &rec);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), &rec);
  g_signal_connect(w, "map-event", G_CALLBACK(on_map), &rec);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), &rec);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), &rec);
}

// --- Shell ---

Shell::Shell(ShellConfig config) : config_(std::move(config)), impl_(std::make_shared<Impl>()) {
  impl_->shell = this;
  impl_->emitter = make_page_event_queue(impl_);
  if (!config_.opener) config_.opener = [](const std::string& target) { return open_with_system(target); };
  if (config_.data_dir.empty()) config_.data_dir = std::filesystem::temp_directory_path() / "tolvex-shell";
  impl_->states = std::make_unique<WindowStateStore>(config_.data_dir / kWindowStateFileName);
  impl_->states->load();
  mark_main_thread();
  gtk_init_check(nullptr, nullptr);
  impl_->context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(impl_->context, std::string(kAppScheme).c_str(), on_app_scheme,
                                         impl_.get(), nullptr);
  webkit_web_context_register_uri_scheme(impl_->context, std::string(kAssetScheme).c_str(), on_asset_scheme,
                                         impl_.get(), nullptr);
  auto* security = webkit_web_context_get_security_manager(impl_->context);
  for (auto scheme : {kAppScheme, kAssetScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
}

Shell::~Shell() {
  impl_->alive = false;
  std::vector<GtkWidget*> windows;
  for (auto& [label, rec] : impl_->windows) windows.push_back(rec->window);
  for (auto* w : windows) gtk_widget_destroy(w);
  if (impl_->app_menu) g_object_unref(impl_->app_menu);
  if (impl_->accelerators) g_object_unref(impl_->accelerators);
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->foreign_context) g_object_unref(impl_->foreign_context);
}

void Shell::on_window_event(WindowEventHandler handler) { impl_->window_handler = std::move(handler); }
void Shell::on_drag_drop(DragDropHandler handler) { impl_->drag_handler = std::move(handler); }
void Shell::on_exit_requested(ExitHandler handler) { impl_->exit_handler = std::move(handler); }

void Shell::set_app_menu(GtkWidget* menubar, GtkAccelGroup* accelerators) {
  (void)call_on_main([&] {
    if (impl_->app_menu) g_object_unref(impl_->app_menu);
    if (impl_->accelerators) g_object_unref(impl_->accelerators);
    impl_->app_menu = menubar;
    impl_->accelerators = accelerators;
    if (menubar) g_object_ref_sink(menubar);
    if (accelerators) g_object_ref(accelerators);
  });
}

void Shell::set_menu_factory(MenuFactory factory) {
  (void)call_on_main([&] { impl_->menu_factory = std::move(factory); });
}

namespace {
constexpr const char* kMenuWindowKey = "tolvex-menu-window";
}

std::string Shell::window_of_menu_widget(GtkWidget* widget) {
  // Up from an item through the menus it sits in to the bar.
  while (widget && !GTK_IS_MENU_BAR(widget)) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (GTK_IS_MENU(widget)) parent = gtk_menu_get_attach_widget(GTK_MENU(widget));
    widget = parent;
  }
  auto* label = widget ? static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kMenuWindowKey)) : nullptr;
  return label ? label : "";
}

std::filesystem::path Shell::window_state_file() const { return impl_->states->file(); }

bool Shell::default_navigation_filter(const std::string& url) {
  auto scheme = app_context::url_scheme(url);
  if (scheme == kAppScheme) return true;
  // Local files are for showing inside the application's pages; a window on
  // one would make it a page of its own. A file dropped on a page is
  // forwarded to it as a drop, never loaded in its place.
  if (scheme == kAssetScheme || scheme == "file") return false;
  auto host = app_context::url_host(url);
  if (host == "localhost" || host == "127.0.0.1" || host == kAppHost) return true;
  if (scheme == "http" || scheme == "https") {
    if (auto st = open_external(url); !st) log::warn("[desktop] failed to open {}: {}", url, st.error());
    return false;
  }
  return true;
}

Status Shell::create_window(WindowOptions o) {
  auto result = call_on_main([this, o = std::move(o)]() -> Status {
    if (impl_->find(o.label)) return Errf("a webview with label `{}` already exists", o.label);
    auto rec = std::make_unique<WindowRec>();
    rec->impl = impl_.get();
    rec->label = o.label;
    rec->filter = o.navigation_filter;
    rec->restore_state = o.restore_state;

    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    rec->window = w;
    gtk_window_set_title(GTK_WINDOW(w), o.title.c_str());
    gtk_window_set_role(GTK_WINDOW(w), o.label.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w), o.width, o.height);
    if (o.min_size) {
      GdkGeometry hints{};
      hints.min_width = o.min_size->first;
      hints.min_height = o.min_size->second;
      gtk_window_set_geometry_hints(GTK_WINDOW(w), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(w), o.resizable);
    gtk_window_set_decorated(GTK_WINDOW(w), o.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(w), o.always_on_top);
    gtk_window_set_focus_on_map(GTK_WINDOW(w), o.focused);
    if (!o.minimizable && !o.maximizable) gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_UTILITY);
    if (o.center) gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
    if (o.position) gtk_window_move(GTK_WINDOW(w), o.position->first, o.position->second);
    if (o.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w, visual);
      gtk_widget_set_app_paintable(w, TRUE);
    }

    rec->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(w), rec->box);
    if (o.with_menu && impl_->app_menu && !gtk_widget_get_parent(impl_->app_menu)) {
      rec->menubar = impl_->app_menu;
      gtk_box_pack_start(GTK_BOX(rec->box), rec->menubar, FALSE, FALSE, 0);
      if (impl_->accelerators) gtk_window_add_accel_group(GTK_WINDOW(w), impl_->accelerators);
    } else if (o.with_menu && impl_->menu_factory) {
      // Another window of the program has a menu bar of its own.
      auto [bar, group] = impl_->menu_factory();
      if (bar) {
        rec->menubar = bar;
        gtk_box_pack_start(GTK_BOX(rec->box), bar, FALSE, FALSE, 0);
      }
      if (group) {
        gtk_window_add_accel_group(GTK_WINDOW(w), group);
        g_object_unref(group);
      }
    }
    if (rec->menubar)
      g_object_set_data_full(G_OBJECT(rec->menubar), kMenuWindowKey, g_strdup(o.label.c_str()), g_free);

    rec->content = webkit_user_content_manager_new();
    install_bridge(*rec);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        rec->content, std::string(kBridgeHandlerName).c_str(), nullptr);
    g_signal_connect(rec->content, "script-message-with-reply-received::tolvex", G_CALLBACK(on_bridge_message),
                     rec.get());

    rec->webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                           "user-content-manager", rec->content, nullptr));
    // A page brought back from the back-forward cache would hold the key of
    // an earlier load.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(rec->webview)), FALSE);
    if (!o.background_throttling) {
      // Timers and animations keep full speed while the window is hidden.
      WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(rec->webview));
      WebKitFeatureList* features = webkit_settings_get_all_features();
      for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        std::string_view id = webkit_feature_get_identifier(feature);
        if (id == "HiddenPageDOMTimerThrottling" || id == "HiddenPageCSSAnimationSuspension" ||
            id == "DOMTimersThrottling")
          webkit_settings_set_feature_enabled(settings, feature, FALSE);
      }
      webkit_feature_list_unref(features);
    }
    if (o.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(rec->webview), &clear);
    }
    gtk_box_pack_start(GTK_BOX(rec->box), rec->webview, TRUE, TRUE, 0);
    g_signal_connect(rec->webview, "load-changed", G_CALLBACK(on_load_changed), rec.get());
    g_signal_connect(rec->webview, "decide-policy", G_CALLBACK(on_decide_policy), rec.get());
    rec->drag = {impl_.get(), o.label};
    connect_drag_signals(rec->webview, &rec->drag);

    connect_window_signals(*rec);

    if (o.restore_state) {
      if (auto saved = impl_->states->get(o.label)) {
        gtk_window_set_default_size(GTK_WINDOW(w), saved->width, saved->height);
        // A position on a screen that is gone would leave the window out of reach.
        if (position_on_a_monitor(saved->x, saved->y)) gtk_window_move(GTK_WINDOW(w), saved->x, saved->y);
        gtk_window_set_decorated(GTK_WINDOW(w), saved->decorated);
        if (saved->maximized) gtk_window_maximize(GTK_WINDOW(w));
        if (saved->fullscreen) gtk_window_fullscreen(GTK_WINDOW(w));
      }
    }

    gtk_widget_show_all(rec->box);
    // A window made hidden is laid out at once: its page then starts at the
    // window's size rather than at none, and is not laid out again (in the
    // narrow form first) when the window is shown.
    if (!o.visible) gtk_widget_realize(w);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(rec->webview), app_context::app_page_url(o.url).c_str());
    if (o.visible) gtk_widget_show(w);
    log::debug("[desktop] created window {} ({})", o.label, o.visible ? "shown" : "hidden");
    impl_->windows.emplace(o.label, std::move(rec));
    return {};
  });
  if (!result) return std::unexpected(result.error());
  return *result;
}




void Shell::dispatch(Invocation invocation) {
  log::debug("[bridge] {} from {}", invocation.command, invocation.window_label);
  std::shared_ptr<InvocationHandler> handler;
  {
    std::lock_guard lock(impl_->commands_mutex);
    if (impl_->holding) {
      impl_->waiting.push_back(std::move(invocation));
      return;
    }
    handler = impl_->command_handler;
  }
  if (!handler || !*handler) {
    invocation.reply(Err(command_registry::not_found_message(invocation.command)));
    return;
  }
  // The dispatcher decides where each command runs; it returns at once.
  (*handler)(std::move(invocation));
}

void Shell::hold_commands() {
  std::lock_guard lock(impl_->commands_mutex);
  impl_->holding = true;
}

void Shell::set_command_handler(InvocationHandler handler) {
  std::vector<Invocation> waiting;
  {
    std::lock_guard lock(impl_->commands_mutex);
    impl_->command_handler = std::make_shared<InvocationHandler>(std::move(handler));
    impl_->holding = false;
    waiting.swap(impl_->waiting);
  }
  for (auto& invocation : waiting) dispatch(std::move(invocation));
}

Status Shell::open_external(const std::string& target) {
  if (!config_.opener) return Err("no opener");
  return config_.opener(target);
}

void Shell::save_window_state() {
  std::weak_ptr<Impl> weak = impl_;
  (void)call_on_main([weak] {
    if (auto impl = weak.lock()) impl->save_states();
  });
}

void Shell::request_exit(int code) {
  std::weak_ptr<Impl> weak = impl_;
  post_to_main([weak, code] {
    auto impl = weak.lock();
    if (!impl || impl->exit_requested) return;
    impl->exit_requested = true;
    impl->exit_code = code;
    auto finished = [weak] {
      post_to_main([weak] {
        auto impl = weak.lock();
        if (!impl || impl->exiting) return;
        impl->save_states();
        impl->exiting = true;
        if (impl->loop_running) gtk_main_quit();
      });
    };
    if (impl->exit_handler) {
      impl->exit_handler(*impl->shell, finished);
    } else {
      finished();
    }
  });
}

void Shell::request_restart() {
  impl_->restart = true;
  request_exit(0);
}

bool Shell::restart_requested() const { return impl_->restart; }

int Shell::run() {
  mark_main_thread();
  impl_->loop_running = true;
  if (!impl_->exiting) gtk_main();
  impl_->loop_running = false;
  return impl_->exit_code;
}

}  // namespace tolvex::desktop
