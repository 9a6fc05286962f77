/*
 * Decides which windows may call the shell's built-in commands, and runs them.
 * default_plugin_access judges the full command name, and run_plugin_command splits that name into
 * group and command and walks a chain of branches. Most branches call the Shell and answer through
 * the invocation's reply before returning. File and message dialogs instead take the invocation
 * with them to the main loop and answer from GTK's response callback. Updater commands fetch a
 * manifest and at most store a verified package on disk.
 */
#include "desktop/plugins.h"

#include "app_context/capability.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <array>
#include <fstream>

#include "core/log.h"
#include "core/unicode.h"
#include "desktop/main_thread.h"
#include "desktop/opener.h"
#include "desktop/shell.h"
#include "desktop/updater.h"
#include "desktop/window_state.h"

namespace tolvex::desktop {
namespace {

using nlohmann::json;

// Commands with an allow permission that the capability does not grant.
constexpr std::array<std::string_view, 4> kNotGranted = {"plugin:window|hide", "plugin:window|maximize",
                                                         "plugin:window|set_size", "plugin:opener|open_path"};

// A command may act on another window than the caller's: a string "label" argument wins, and a
// missing or non-string one falls back to the window that sent the command.
std::string target_label(const Invocation& inv) {
  if (inv.args.contains("label") && inv.args["label"].is_string()) return inv.args["label"].get<std::string>();
  return inv.window_label;
}

// Turns a Status into the page's answer; commands with nothing to return pass an empty Status,
// which counts as success and replies null.
void answer(Invocation& inv, Status st, json value = nullptr) {
  if (st)
    inv.reply(std::move(value));
  else
    inv.reply(Err(st.error()));
}

// Same split for calls that yield a value, where T must be a type nlohmann::json can be built
// from.
template <class T>
void answer_result(Invocation& inv, Result<T> r) {
  if (r)
    inv.reply(json(*r));
  else
    inv.reply(Err(r.error()));
}

WindowOptions window_options_from(const json& o) {
  WindowOptions w;
  w.label = o.value("label", std::string());
  w.url = o.value("url", std::string("index.html"));
  w.title = o.value("title", std::string());
  // Sizes are read as doubles because a page may send fractions, and the cast drops them: 1024.6
  // becomes 1024.
  w.width = static_cast<int>(o.value("width", 800.0));
  w.height = static_cast<int>(o.value("height", 600.0));
  // Both halves are required: minWidth without minHeight leaves min_size unset, so create_window
  // sets no size hint. The position below follows the same rule.
  if (o.contains("minWidth") && o.contains("minHeight"))
    w.min_size = std::pair{static_cast<int>(o.value("minWidth", 0.0)), static_cast<int>(o.value("minHeight", 0.0))};
  if (o.contains("x") && o.contains("y"))
    w.position = std::pair{static_cast<int>(o.value("x", 0.0)), static_cast<int>(o.value("y", 0.0))};
  w.center = o.value("center", false);
  w.visible = o.value("visible", true);
  w.focused = o.value("focus", true);
  w.resizable = o.value("resizable", true);
  w.decorations = o.value("decorations", true);
  w.transparent = o.value("transparent", false);
  w.always_on_top = o.value("alwaysOnTop", false);
  return w;
}

// --- dialogs: opened on the main loop, answered from the response callback ---

struct DialogCall {
  // Kept on the heap while the dialog is open, since the command has long returned when the user
  // responds.
  Invocation inv;
  // Selects the shape of the answer: "single" or "multiple" for file dialogs, the command's name
  // for message dialogs.
  std::string kind;
};

// Answers null when the dialog is cancelled, one path string for a single choice and an array for
// a multiple one. The invocation is taken by value because the answer comes after the caller has
// returned.
void run_file_dialog(Shell&, Invocation inv, bool save) {
  // Options that are missing or not an object become an empty object, so each lookup below finds
  // its default.
  json o = inv.args.contains("options") && inv.args["options"].is_object() ? inv.args["options"] : json::object();
  // GTK calls belong on the main loop. The lambda is mutable because it later moves the invocation
  // out of its own capture.
  post_to_main([inv = std::move(inv), o, save]() mutable {
    bool directory = o.value("directory", false);
    bool multiple = o.value("multiple", false);
    // Saving takes precedence, so "directory" has no effect on a save dialog.
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = o.value("title", std::string());
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    // A save yields one name, so "multiple" is ignored there, and the kind chosen further down is
    // "single" to match.
    gtk_file_chooser_set_select_multiple(fc, multiple && !save);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (o.contains("defaultPath") && o["defaultPath"].is_string()) {
      std::string p = o["defaultPath"].get<std::string>();
      std::error_code ec;
      // An existing directory becomes the starting folder. Otherwise a save suggests the last path
      // component, so "/tmp/a.txt" offers "a.txt", and an open selects the file itself. The
      // error_code overload makes an unreadable path count as no directory instead of throwing.
      if (std::filesystem::is_directory(p, ec))
        gtk_file_chooser_set_current_folder(fc, p.c_str());
      else if (save)
        gtk_file_chooser_set_current_name(fc, std::filesystem::path(p).filename().c_str());
      else
        gtk_file_chooser_set_filename(fc, p.c_str());
    }
    if (o.contains("filters") && o["filters"].is_array()) {
      for (auto& f : o["filters"]) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string("")).c_str());
        // Each extension becomes a glob, "png" giving "*.png"; entries that are not strings are
        // skipped.
        if (f.contains("extensions") && f["extensions"].is_array())
          for (auto& e : f["extensions"])
            if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        // The chooser takes over the filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(fc, filter);
      }
    }
    // Ownership passes through the signal's untyped data pointer and is taken back in the
    // callback, which is what frees the call.
    auto* call = new DialogCall{std::move(inv), multiple && !save ? "multiple" : "single"};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
                       // Stays null for every response other than accept, which is how the page
                       // learns of a cancel.
                       json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // The list and the strings in it both belong to the caller, hence g_free
                         // for each element and g_slist_free for the list.
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         json paths = json::array();
                         for (GSList* l = files; l; l = l->next) {
                           // A file name on Linux can hold bytes that are not UTF-8, and
                           // nlohmann::json throws when it serialises such a string.
                           paths.push_back(unicode::to_valid_utf8(static_cast<char*>(l->data)));
                           g_free(l->data);
                         }
                         g_slist_free(files);
                         if (call->kind == "multiple")
                           result = paths;
                         else if (!paths.empty())
                           result = paths[0];
                       }
                       call->inv.reply(result);
                       // Drops the reference that gtk_file_chooser_native_new gave to the caller;
                       // no parent window or container holds the chooser.
                       g_object_unref(d);
                     }),
                     call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

void run_message_dialog(Shell&, Invocation inv, std::string_view kind) {
  std::string message = inv.args.value("message", std::string());
  std::string title = inv.args.value("title", std::string());
  std::string level = inv.args.value("kind", std::string("info"));
  // The kind is copied into a string because the view points at the caller's local command name,
  // which is gone by the time the main loop runs this.
  post_to_main([inv = std::move(inv), message, title, level, kind = std::string(kind)]() mutable {
    // Levels other than "error" and "warning" show as information.
    GtkMessageType type = level == "error" ? GTK_MESSAGE_ERROR : level == "warning" ? GTK_MESSAGE_WARNING
                                                                                      : GTK_MESSAGE_INFO;
    GtkButtonsType buttons = kind == "ask" ? GTK_BUTTONS_YES_NO : kind == "confirm" ? GTK_BUTTONS_OK_CANCEL
                                                                                     : GTK_BUTTONS_OK;
    // The text goes through "%s" because this parameter is a printf format: a message such as
    // "100% done" must not be parsed as one.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* call = new DialogCall{std::move(inv), kind};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
                       // Yes comes from "ask" and OK from the other two kinds. Closing the dialog
                       // by its frame gives neither, so it counts as a refusal.
                       bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
                       // "message" answers with the strings "Ok" or "Cancel", while "ask" and
                       // "confirm" answer with a boolean.
                       if (call->kind == "message")
                         call->inv.reply(json(yes ? "Ok" : "Cancel"));
                       else
                         call->inv.reply(json(yes));
                       // GTK itself holds a reference to a toplevel window, so the dialog has to
                       // be destroyed rather than unreferenced.
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     call);
    gtk_widget_show(dialog);
  });
}

// --- notifications ---

Status show_notification(const std::string& app_name, const std::string& title, const std::string& body) {
  // libnotify is initialised by the first notification and stays so; later calls skip notify_init,
  // and a failed attempt is tried again next time.
  if (!notify_is_initted() && !notify_init(app_name.c_str())) return Err("notifications are not available");
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* error = nullptr;
  bool ok = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!ok) {
    // The message is copied before g_error_free releases the memory it lives in.
    std::string text = error ? error->message : "failed to show the notification";
    if (error) g_error_free(error);
    return Err(text);
  }
  return {};
}

// --- updater ---

Result<json> updater_check(Shell& shell) {
  // Answers null when the manifest's version is not newer than the running one; an error means
  // that the check itself could not be made.
  const auto& cfg = shell.config();
  if (cfg.updater_endpoint.empty()) return Err("the updater has no endpoint configured");
  auto body = http_get(cfg.updater_endpoint);
  if (!body) return std::unexpected(body.error());
  // With exceptions turned off, malformed text gives a discarded value, which goes on to
  // parse_update_manifest instead of throwing here.
  auto doc = json::parse(*body, nullptr, false);
  auto manifest = parse_update_manifest(doc, updater_target());
  if (!manifest) return std::unexpected(manifest.error());
  if (!version_is_newer(manifest->version, cfg.version)) return json(nullptr);
  return json{{"version", manifest->version},
              {"currentVersion", cfg.version},
              {"date", manifest->pub_date},
              {"body", manifest->notes},
              {"rawJson", doc}};
}

// Fetches the manifest anew because updater_check stores nothing. The version can therefore differ
// from the one reported earlier, and the answer carries the version actually saved.
Result<json> updater_download(Shell& shell) {
  const auto& cfg = shell.config();
  if (cfg.updater_pubkey.empty()) return Err("the updater has no public key configured");
  auto body = http_get(cfg.updater_endpoint);
  if (!body) return std::unexpected(body.error());
  auto manifest = parse_update_manifest(json::parse(*body, nullptr, false), updater_target());
  if (!manifest) return std::unexpected(manifest.error());
  auto package = http_get(manifest->url, 600);
  if (!package) return std::unexpected(package.error());
  // The signature is checked on the bytes in memory before any file is created, so a package that
  // fails leaves nothing in the updates folder.
  if (auto st = verify_minisign(*package, manifest->signature, cfg.updater_pubkey); !st)
    return std::unexpected(st.error());
  // Verified: keep it for the system's package manager; nothing is run here.
  auto dir = cfg.data_dir / "updates";
  std::error_code ec;
  // A failure here is not reported at once: the stream below then cannot open its file, and the
  // check after the write returns the error.
  std::filesystem::create_directories(dir, ec);
  // Query and fragment are cut off before the last path component is taken, so "files/app.deb?x=1"
  // gives "app.deb". Without either, find_first_of returns npos and substr keeps the whole url.
  auto name = std::filesystem::path(manifest->url.substr(0, manifest->url.find_first_of("?#"))).filename().string();
  // A url ending in a slash has no file name, and a leading dot would give a hidden file or "..".
  // Both fall back to a name such as "update-1.2.0".
  if (name.empty() || name[0] == '.') name = "update-" + manifest->version;
  auto file = dir / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << *package;
  if (!out) return Errf("failed to save the update to {}", file.string());
  return json{{"version", manifest->version}, {"path", file.string()}};
}

}  // namespace

// All three tests must pass: a local page, a command outside kNotGranted, and a window label
// matching one of the capability's patterns. The key must be the full name with its "plugin:"
// prefix, because the entries of kNotGranted are written that way.
bool default_plugin_access(std::string_view key, std::string_view label, bool local) {
  if (!local) return false;
  for (auto denied : kNotGranted)
    if (key == denied) return false;
  for (const auto& pattern : app_context::capability_windows())
    if (app_context::wildcard_match(pattern, label)) return true;
  return false;
}

void register_plugin_commands(Shell&) {}

// True means that the command was recognised and has been answered, with an error perhaps, or will
// be by a dialog. The dialog branches move the invocation away, so a caller must not use it after
// true. On false it is untouched and still needs an answer.
bool run_plugin_command(Shell& shell, Invocation& inv) {
  std::string_view key = inv.name;
  // The name must already start with "plugin:", since remove_prefix does not check the length.
  // "plugin:window|set_title" then splits into "window" and "set_title".
  key.remove_prefix(std::string_view("plugin:").size());
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return false;
  // Group and command are copied because key is a view into inv.name, which the dialog branches
  // move from while cmd is still in use.
  std::string group(key.substr(0, bar));
  std::string cmd(key.substr(bar + 1));
  const json& a = inv.args;
  auto label = target_label(inv);

  if (group == "event") {
    if (cmd == "emit") {
      shell.emit(a.value("event", std::string()), a.contains("payload") ? a["payload"] : json(nullptr));
      // answer returns void, so the comma operator lets one statement send the reply and return
      // true; the branches below use the same form.
      return answer(inv, {}), true;
    }
    if (cmd == "emit_to") {
      // The target may be a plain label or an object with a "label" field; anything else gives an
      // empty label.
      std::string target = a.contains("target") && a["target"].is_string() ? a["target"].get<std::string>()
                           : a.contains("target") && a["target"].is_object()
                               ? a["target"].value("label", std::string())
                               : std::string();
      shell.emit_to(target, a.value("event", std::string()), a.contains("payload") ? a["payload"] : json(nullptr));
      return answer(inv, {}), true;
    }
    if (cmd == "listen" || cmd == "unlisten") return answer(inv, {}), true;  // listeners live in the page
  } else if (group == "app") {
    const auto& cfg = shell.config();
    if (cmd == "name") return inv.reply(json(cfg.product_name)), true;
    if (cmd == "version") return inv.reply(json(cfg.version)), true;
    if (cmd == "identifier") return inv.reply(json(cfg.identifier)), true;
    if (cmd == "bundle_type") return inv.reply(json("app")), true;
  } else if (group == "window" || group == "webview") {
    if (cmd == "show") return answer(inv, shell.show(label)), true;
    if (cmd == "close") return answer(inv, shell.close(label)), true;
    if (cmd == "minimize") return answer(inv, shell.minimize(label)), true;
    if (cmd == "set_focus") return answer(inv, shell.focus(label)), true;
    if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize")
      return answer(inv, shell.toggle_maximize(label)), true;
    // "value" is preferred, then "title", then an empty title.
    if (cmd == "set_title") return answer(inv, shell.set_title(label, a.value("value", a.value("title", std::string())))), true;
    if (cmd == "is_visible") return answer_result(inv, shell.is_visible(label)), true;
    if (cmd == "is_focused") return answer_result(inv, shell.is_focused(label)), true;
    if (cmd == "is_minimized") return answer_result(inv, shell.is_minimized(label)), true;
    if (cmd == "is_maximized") return answer_result(inv, shell.is_maximized(label)), true;
    if (cmd == "is_fullscreen") return answer_result(inv, shell.is_fullscreen(label)), true;
    if (cmd == "scale_factor") return answer_result(inv, shell.scale_factor(label)), true;
    // The three names share one answer, the inner size; the position names below likewise share
    // the outer position.
    if (cmd == "inner_size" || cmd == "outer_size" || cmd == "webview_size") {
      auto size = shell.inner_size(label);
      if (!size) return inv.reply(Err(size.error())), true;
      return inv.reply(json{{"width", size->first}, {"height", size->second}}), true;
    }
    if (cmd == "outer_position" || cmd == "inner_position" || cmd == "webview_position") {
      auto pos = shell.outer_position(label);
      if (!pos) return inv.reply(Err(pos.error())), true;
      return inv.reply(json{{"x", pos->first}, {"y", pos->second}}), true;
    }
    if (cmd == "get_all_windows" || cmd == "get_all_webviews") return inv.reply(json(shell.window_labels())), true;
    if (cmd == "primary_monitor" || cmd == "current_monitor") {
      auto m = shell.primary_monitor();
      if (!m) return inv.reply(Err(m.error())), true;
      // Two layers are unwrapped: an outer failure is an error, while a successful call without a
      // monitor answers null.
      if (!*m) return inv.reply(json(nullptr)), true;
      auto& mon = **m;
      return inv.reply(json{{"position", {{"x", mon.x}, {"y", mon.y}}},
                            {"size", {{"width", mon.width}, {"height", mon.height}}},
                            {"scaleFactor", mon.scale}}),
             true;
    }
    if (cmd == "set_decorations" || cmd == "set_effects" || cmd == "start_dragging" || cmd == "set_webview_zoom")
      return answer(inv, {}), true;  // chrome details the GTK windows keep as they are
    if (cmd == "create" || cmd == "create_webview_window") {
      // The options may be nested under "options" or be the arguments themselves.
      json o = a.contains("options") && a["options"].is_object() ? a["options"] : a;
      auto options = window_options_from(o);
      // Windows are stored by label, so an empty one is refused here; create_window refuses a
      // label already in use.
      if (options.label.empty()) return inv.reply(Err("a window needs a label")), true;
      return answer(inv, shell.create_window(std::move(options))), true;
    }
  } else if (group == "dialog") {
    if (cmd == "open" || cmd == "save") return run_file_dialog(shell, std::move(inv), cmd == "save"), true;
    if (cmd == "message" || cmd == "ask" || cmd == "confirm") return run_message_dialog(shell, std::move(inv), cmd), true;
  } else if (group == "notification") {
    if (cmd == "notify" || cmd == "show") {
      json o = a.contains("options") && a["options"].is_object() ? a["options"] : a;
      return answer(inv, show_notification(shell.config().product_name, o.value("title", std::string()),
                                           o.value("body", std::string()))),
             true;
    }
    if (cmd == "is_permission_granted") return inv.reply(json(true)), true;
    if (cmd == "request_permission" || cmd == "permission_state") return inv.reply(json("granted")), true;
  } else if (group == "opener") {
    if (cmd == "open_url") {
      std::string url = a.value("url", std::string());
      // open_external hands its target straight to the configured opener, so the url has to be
      // checked before that call.
      if (!opener_url_allowed(url)) return inv.reply(Errf("Not allowed to open url {}", url)), true;
      return answer(inv, shell.open_external(url)), true;
    }
    if (cmd == "reveal_item_in_dir") {
      std::string path = a.value("path", std::string());
      std::error_code ec;
      // Relative paths are refused along with missing ones, and the error_code overload keeps a
      // failed lookup from throwing. For "/tmp/a/b.txt" the folder "/tmp/a" is opened.
      if (path.empty() || !std::filesystem::path(path).is_absolute() || !std::filesystem::exists(path, ec))
        return inv.reply(Errf("path does not exist: {}", path)), true;
      return answer(inv, shell.open_external(std::filesystem::path(path).parent_path().string())), true;
    }
  } else if (group == "process") {
    if (cmd == "exit") {
      // request_exit posts its work to the main loop and returns, so control still reaches the
      // answer. request_restart does the same with code 0 after setting the restart flag.
      shell.request_exit(a.value("code", 0));
      return answer(inv, {}), true;
    }
    if (cmd == "restart") {
      shell.request_restart();
      return answer(inv, {}), true;
    }
  } else if (group == "updater") {
    if (cmd == "check") return inv.reply(updater_check(shell)), true;
    // Both names do the same work: the package is saved, and the answer gives its version and
    // path.
    if (cmd == "download_and_install" || cmd == "download") return inv.reply(updater_download(shell)), true;
    if (cmd == "install") return inv.reply(Err("updates are installed by the system's package manager")), true;
  } else if (group == "window-state") {
    if (cmd == "filename") return inv.reply(json(std::string(kWindowStateFileName))), true;
    if (cmd == "save_window_state") {
      shell.save_window_state();
      return answer(inv, {}), true;
    }
    if (cmd == "restore_state") return answer(inv, {}), true;  // applied when each window is created
  }
  // Unknown groups land here, as do unknown commands of a known group.
  return false;
}

}  // namespace tolvex::desktop
