/*
 * Turns calls from a page into actions on the desktop shell: handlers are registered by name, read
 * their arguments from JSON, act, and answer with JSON or an error. A call reaches its handler
 * through a wrapper that first locks the weakly held shell, and window commands then resolve which
 * window they act on. Dialogs take a longer path: the handler defers its reply, the dialog is
 * built on the main loop, and the GTK response callback sends the answer later. Updater commands
 * fetch the manifest anew on each call, and a package is verified before it is written to disk.
 * The record types at the top are the JSON shapes of arguments and answers; their key names are
 * set by the schemas at the end.
 */
#include "desktop/shell_commands.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <nlohmann/json.hpp>

#include "app_context/app_context.h"
#include "command_registry/dispatcher.h"
#include "core/log.h"
#include "core/unicode.h"
#include "desktop/main_thread.h"
#include "desktop/shell.h"
#include "desktop/updater.h"
#include "desktop/window_state.h"
#include "core/file_io.h"
#include "types/json_io.h"

// Arguments and answers of the shell's commands.
namespace tolvex::desktop::shell_records {

// Sizes and positions are doubles because JSON numbers from a page may have fractions;
// window_options() cuts them to whole pixels. The empty default label is not usable: the create
// commands refuse it.
struct WindowCreateOptions {
  std::string label;
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, x, y;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
};

// Extensions are written without the leading dot, since the dialog puts "*." before them: "png"
// becomes the pattern "*.png".
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Both flags matter only when opening. A save dialog ignores directory and multiple.
struct FileDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

struct NotificationOptions {
  std::string title;
  std::string body;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Position {
  int x = 0;
  int y = 0;
};

struct MonitorInfo {
  Position position;
  Size size;
  double scale_factor = 1.0;
};

// Answer of a check that found a newer version. raw_json holds the whole manifest document, so the
// page can also read keys that the other fields do not carry.
struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  nlohmann::json raw_json;
};

// path is where the verified package was saved, as a full file name under the data directory's
// "updates" folder.
struct DownloadedUpdate {
  std::string version;
  std::string path;
};

}  // namespace tolvex::desktop::shell_records

namespace sr = tolvex::desktop::shell_records;
// These declare the RecordTraits specialisations whose schema() bodies stand at the end of the
// file. They sit at global scope, outside the namespaces above and below, and must come before the
// first code that reads or answers one of these records.
TOLVEX_DECLARE_RECORD(sr::WindowCreateOptions);
TOLVEX_DECLARE_RECORD(sr::FileFilter);
TOLVEX_DECLARE_RECORD(sr::FileDialogOptions);
TOLVEX_DECLARE_RECORD(sr::NotificationOptions);
TOLVEX_DECLARE_RECORD(sr::Size);
TOLVEX_DECLARE_RECORD(sr::Position);
TOLVEX_DECLARE_RECORD(sr::MonitorInfo);
TOLVEX_DECLARE_RECORD(sr::UpdateInfo);
TOLVEX_DECLARE_RECORD(sr::DownloadedUpdate);

namespace tolvex::desktop {
namespace {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using command_registry::CommandRegistry;
using nlohmann::json;
using namespace shell_records;

using ShellHandler = std::function<CommandAnswer(Shell&, CommandCall&)>;

// The window a command acts on: its "label" argument, else the caller's.
Result<std::string> target_label(const CommandCall& call) {
  // The test is for presence, not content: an empty string given as the label is used as it is and
  // does not fall back to the caller's window.
  auto label = TRY(call.optional_param<std::string>("label"));
  return label ? *label : std::string(call.window_label());
}

// Turns the outcome of an action with no result into an answer: null on success, the same error
// text on failure.
CommandAnswer done(Status st) {
  if (!st) return std::unexpected(st.error());
  return nullptr;
}

// A record given under "options", or as the whole argument object.
template <class T>
Result<T> options_of(const CommandCall& call) {
  // The mere presence of the key decides, so {"options": {"title": "Hi"}} and {"title": "Hi"} read
  // the same record. Once "options" is there, keys beside it are not looked at for the record.
  if (call.args().contains("options")) return call.param<T>("options");
  auto read = types::record_from_json_value<T>(call.args());
  // The error names "options" in the flat form too, so both forms report a bad record in the same
  // way.
  if (!read) return Err(types::invalid_args_text(call.command(), "options", read.error()));
  return read;
}

// Maps the page's record to the shell's own options. The casts drop the fraction, so a width of
// 800.9 becomes 800.
WindowOptions window_options(const WindowCreateOptions& o) {
  WindowOptions w;
  w.label = o.label;
  w.url = o.url;
  w.title = o.title;
  w.width = static_cast<int>(o.width);
  w.height = static_cast<int>(o.height);
  // A minimum size needs both numbers: minWidth alone leaves min_size unset. The position below
  // follows the same rule with x and y.
  if (o.min_width && o.min_height) w.min_size = std::pair{static_cast<int>(*o.min_width), static_cast<int>(*o.min_height)};
  if (o.x && o.y) w.position = std::pair{static_cast<int>(*o.x), static_cast<int>(*o.y)};
  w.center = o.center;
  w.visible = o.visible;
  w.focused = o.focus;
  w.resizable = o.resizable;
  w.decorations = o.decorations;
  w.transparent = o.transparent;
  w.always_on_top = o.always_on_top;
  return w;
}

// --- dialogs: opened on the main loop, answered from the response callback ---

using PathsPicked = std::function<void(const std::vector<std::string>&, bool folders)>;

// State that must outlive the function opening the dialog. It is allocated with new, travels
// through GTK as the signal's data pointer, and belongs to the response callback, which deletes
// it. Message dialogs leave picked and folders at their defaults.
struct DialogCall {
  command_registry::Reply reply;
  std::string kind;
  PathsPicked picked;
  bool folders = false;
};

// Returns at once, before the dialog exists. The reply travels with the posted closure and then
// with the DialogCall, and is used when the dialog gives its response.
void open_file_dialog(command_registry::Reply reply, FileDialogOptions o, bool save, PathsPicked picked) {
  // GTK may be used only from the main thread, so the whole dialog is built inside the posted
  // closure. The closure owns its data by value, and is mutable because reply and picked are moved
  // out of it later.
  post_to_main([reply = std::move(reply), o = std::move(o), save, picked = std::move(picked)]() mutable {
    // save is tested first, so it wins over o.directory.
    GtkFileChooserAction action = save         ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(o.title.c_str(), nullptr, action, nullptr, nullptr);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, o.multiple && !save);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    // The default path is used in one of three ways. An existing directory becomes the starting
    // folder. Otherwise a save dialog takes just the last part as the suggested name, so
    // "/data/out/report.pdf" suggests "report.pdf", while an open dialog preselects the file
    // itself.
    if (o.default_path) {
      const std::string& p = *o.default_path;
      std::error_code ec;
      // The overload with an error code does not throw: a path that is missing or cannot be
      // examined counts as not a directory and goes on to the branches below.
      if (std::filesystem::is_directory(p, ec))
        gtk_file_chooser_set_current_folder(fc, p.c_str());
      else if (save)
        gtk_file_chooser_set_current_name(fc, std::filesystem::path(p).filename().c_str());
      else
        gtk_file_chooser_set_filename(fc, p.c_str());
    }
    for (const auto& f : o.filters) {
      // A new filter carries a floating reference that the chooser takes over when it is added, so
      // it is not released here.
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
      gtk_file_chooser_add_filter(fc, filter);
    }
    // The kind fixes the shape of the answer: "multiple" gives an array, "single" one string. The
    // ownership passes to the signal handler connected next, so it must be connected before the
    // dialog is shown.
    auto* call = new DialogCall{std::move(reply), o.multiple && !save ? "multiple" : "single", std::move(picked),
                                o.directory && !save};  // freed below
    // The plus sign turns the lambda into a plain function pointer, which the C signal interface
    // needs. Such a lambda cannot capture, so all its state comes in through data.
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       // Taking ownership first frees the DialogCall however the callback ends.
                       // This relies on the response arriving once per dialog: a second one would
                       // use freed memory.
                       std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
                       // Stays null unless the person accepted, so the page sees null when the
                       // dialog is cancelled or closed.
                       json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         json paths = json::array();
                         std::vector<std::string> raw;
                         for (GSList* l = files; l; l = l->next) {
                           // File names on Linux are bytes and need not be UTF-8. The raw bytes
                           // are kept for the picked hook, which can then match the real file,
                           // while the page gets a valid UTF-8 form because JSON text cannot hold
                           // other bytes.
                           raw.emplace_back(static_cast<char*>(l->data));
                           paths.push_back(unicode::to_valid_utf8(raw.back()));
                           // GTK hands over both the strings and the list. Each string is freed
                           // here after it was copied, and the list's nodes are freed after the
                           // loop.
                           g_free(l->data);
                         }
                         g_slist_free(files);
                         // Runs before the reply, so whatever the hook does with the paths is done
                         // by the time the page can use them. It may be unset, hence the test.
                         if (call->picked) call->picked(raw, call->folders);
                         // One file picked in a "multiple" dialog is still an array with one
                         // element. A "single" dialog gives the bare string, or null if the list
                         // came back empty.
                         if (call->kind == "multiple")
                           result = paths;
                         else if (!paths.empty())
                           result = paths[0];
                       }
                       call->reply(AnswerValue(result));
                       // Drops the reference got from gtk_file_chooser_native_new. A native
                       // chooser is not a widget, and no parent owns it, so this is what ends its
                       // life.
                       g_object_unref(d);
                     }),
                     call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

// kind is the command's name, "message", "ask" or "confirm", and picks the buttons and the
// answer's type. level picks only the icon style.
void open_message_dialog(command_registry::Reply reply, std::string kind, std::string message, std::string title,
                         std::string level) {
  post_to_main([reply = std::move(reply), kind = std::move(kind), message = std::move(message),
                title = std::move(title), level = std::move(level)]() mutable {
    // A level other than "error" or "warning" is shown as information; it is not refused.
    GtkMessageType type = level == "error" ? GTK_MESSAGE_ERROR : level == "warning" ? GTK_MESSAGE_WARNING
                                                                                      : GTK_MESSAGE_INFO;
    GtkButtonsType buttons = kind == "ask" ? GTK_BUTTONS_YES_NO : kind == "confirm" ? GTK_BUTTONS_OK_CANCEL
                                                                                     : GTK_BUTTONS_OK;
    // The text goes in through "%s" because the function takes a printf format: a message such as
    // "100% done" would otherwise be read as format directives.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* call = new DialogCall{std::move(reply), kind};  // freed below
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
                       // Closing the dialog by its title bar or the Escape key gives a different
                       // response code, so it counts as No or Cancel.
                       bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
                       // "message" answers the word "Ok" or "Cancel", while "ask" and "confirm"
                       // answer true or false.
                       if (call->kind == "message")
                         call->reply(AnswerValue(json(yes ? "Ok" : "Cancel")));
                       else
                         call->reply(AnswerValue(json(yes)));
                       // A top-level window is held by GTK itself, so it is destroyed here, not
                       // just unreferenced as the file chooser is.
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     call);
    gtk_widget_show(dialog);
  });
}

// --- notifications ---

Status show_notification(const std::string& app_name, const std::string& title, const std::string& body) {
  // libnotify is set up on the first notification, and later calls find it ready. A failed setup
  // is tried again at the next call. The application name is therefore the one from the first
  // successful setup.
  if (!notify_is_initted() && !notify_init(app_name.c_str())) return Err("notifications are not available");
  // An empty body is passed as null, which libnotify takes as a notification with a title only.
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* error = nullptr;
  bool ok = notify_notification_show(n, &error);
  // This releases just the local object. The notification on the screen belongs to the desktop's
  // notification service by then.
  g_object_unref(n);
  if (!ok) {
    // The message is copied into a string before the GError is freed, because the text lives
    // inside it.
    std::string text = error ? error->message : "failed to show the notification";
    if (error) g_error_free(error);
    return Err(text);
  }
  return {};
}

// --- updater ---

struct FetchedManifest {
  json document;
  UpdateManifest manifest;
};

// Shared by the check and the download. The steps are fetch, parse as JSON, then read as a
// manifest for updater_target(), and the first failure is returned as the error.
Result<FetchedManifest> fetch_manifest(const ShellCommandPolicy& policy) {
  // The code lets the page say in words that this build cannot check.
  if (policy.updater_endpoint.empty()) return Err("UPDATER_NOT_CONFIGURED: the updater has no endpoint configured");
  auto body = TRY(http_get(policy.updater_endpoint));
  auto document = TRY(types::parse_json_text(body));
  auto manifest = TRY(parse_update_manifest(document, updater_target()));
  return FetchedManifest{std::move(document), std::move(manifest)};
}

// Three outcomes stay apart for the page: an error when the manifest could not be had, null when
// there is nothing newer, and a record when there is.
CommandAnswer updater_check(const ShellCommandPolicy& policy, const std::string& current_version) {
  auto fetched = TRY(fetch_manifest(policy));
  if (!version_is_newer(fetched.manifest.version, current_version)) return nullptr;
  // The document can be moved out in the last field because the fields before it read from
  // fetched.manifest, a separate member.
  return AnswerValue::of(UpdateInfo{.version = fetched.manifest.version,
                                    .current_version = current_version,
                                    .date = fetched.manifest.pub_date,
                                    .body = fetched.manifest.notes,
                                    .raw_json = std::move(fetched.document)});
}

// The saved package's name comes from the version, never from the URL, which
// the signature does not cover.
std::string package_file_name(std::string_view version) {
  // Letters, digits, ".", "-" and "+" are kept and any other byte becomes "_". So "1.4.0/../x"
  // gives "update-1.4.0_.._x": with no slash left, the name cannot lead out of the updates folder.
  // The cast is needed because isalnum is undefined for negative char values.
  std::string name = "update-";
  for (char c : version)
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+') ? c : '_';
  return name;
}

// Takes nothing from the page: the manifest is fetched again, so the version and URL are those
// published now, which may differ from an earlier check.
CommandAnswer updater_download(const ShellCommandPolicy& policy, const std::string& current_version,
                               const std::filesystem::path& data_dir) {
  // Tested before the network is touched, since without a key the package could not be verified
  // after the download.
  if (policy.updater_pubkey.empty()) return Err("the updater has no public key configured");
  auto fetched = TRY(fetch_manifest(policy));
  const auto& manifest = fetched.manifest;
  // An older or equal release is an error here, while updater_check answers null for it.
  if (!version_is_newer(manifest.version, current_version))
    return Errf("update {} is not newer than the running version {}", manifest.version, current_version);
  auto package = TRY(http_get(manifest.url, 600));
  // Must stay between the download and the write. A package whose signature does not match ends
  // the command here, and nothing reaches the disk.
  TRY(verify_minisign(package, manifest.signature, policy.updater_pubkey));
  // Verified: keep it for the system's package manager; nothing is run here.
  auto dir = data_dir / "updates";
  std::error_code ec;
  // This overload does not throw, and an existing folder is no error. The code in ec is not
  // reported; the result of the write below decides the answer.
  std::filesystem::create_directories(dir, ec);
  // The name depends on the version alone, so downloading the same version again writes to the
  // same path.
  auto file = dir / package_file_name(manifest.version);
  if (auto st = core::write_string_atomically(file, package); !st)
    return Errf("failed to save the update to {}: {}", file.string(), st.error());
  return AnswerValue::of(DownloadedUpdate{.version = manifest.version, .path = file.string()});
}

// Registers a command whose handler needs the shell.
Status add(CommandRegistry& registry, std::string name, const std::weak_ptr<Shell>& weak, ShellHandler handler) {
  // The closure keeps only a weak pointer, so a registered command does not keep the shell alive.
  // The lock holds it for the length of one call, which makes the reference given to the handler
  // valid until the handler returns, but no longer.
  return registry.add_shell_command(
      std::move(name), [weak, handler = std::move(handler)](CommandCall& call) -> CommandAnswer {
        auto shell = weak.lock();
        if (!shell) return Err("the window system is gone");
        return handler(*shell, call);
      });
}

// The same command under both "window" and "webview".
Status add_window(CommandRegistry& registry, std::string_view name, const std::weak_ptr<Shell>& weak,
                  ShellHandler handler) {
  // The handler is copied for the first name and moved for the second, so this order matters:
  // moving it first would register an empty function afterwards. If the first name fails, the
  // second is not tried.
  TRY(add(registry, fmt::format("plugin:window|{}", name), weak, handler));
  return add(registry, fmt::format("plugin:webview|{}", name), weak, std::move(handler));
}

// Adapts a function of shell and window label to a handler. The label is resolved on each call,
// and a label argument that cannot be read is answered as an error before fn runs.
template <class F>
ShellHandler on_label(F fn) {
  return [fn](Shell& shell, CommandCall& call) -> CommandAnswer {
    auto label = TRY(target_label(call));
    return fn(shell, label);
  };
}

// For plain values that the JSON library converts by itself, such as bool or double. Records are
// answered through AnswerValue::of, which goes by their schema.
template <class T>
CommandAnswer answer_of(Result<T> r) {
  if (!r) return std::unexpected(r.error());
  return AnswerValue(json(*r));
}

}  // namespace

namespace {

// plugin:event: events emitted to every page or to one window.
Status add_event_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak) {
  TRY(add(registry, "plugin:event|emit", weak, [](Shell& shell, CommandCall& call) -> CommandAnswer {
    auto event = TRY(call.param<std::string>("event"));
    // A missing payload is sent as null and is not an error, whereas a missing event name is.
    auto payload = TRY(call.param_or<json>("payload", nullptr));
    // The payload is written to text once here, and the shell passes on that text without needing
    // to know its structure.
    shell.emit_text(event, types::write_json(payload, types::JsonForm::Answer));
    return nullptr;
  }));
  TRY(add(registry, "plugin:event|emit_to", weak, [](Shell& shell, CommandCall& call) -> CommandAnswer {
    auto event = TRY(call.param<std::string>("event"));
    auto payload = TRY(call.param_or<json>("payload", nullptr));
    // The target is a label, or {"label": …}.
    auto target = TRY(call.param<json>("target"));
    // A string and an object with a string "label" lead to the same call. Other shapes, such as a
    // number or {"label": 5}, are refused with an error naming "target".
    std::string label;
    if (target.is_string())
      label = target.get<std::string>();
    else if (target.is_object() && target.contains("label") && target["label"].is_string())
      label = target["label"].get<std::string>();
    else
      return Err(types::invalid_args_text(call.command(), "target", "expected a label or {\"label\": …}"));
    shell.emit_text_to(label, event, types::write_json(payload, types::JsonForm::Answer));
    return nullptr;
  }));
  // Listeners live in the page.
  for (auto name : {"plugin:event|listen", "plugin:event|unlisten"})
    TRY(add(registry, name, weak, [](Shell&, CommandCall&) -> CommandAnswer { return nullptr; }));
  return {};
}

// plugin:app: the application's name, version and identifier.
Status add_app_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak) {
  TRY(add(registry, "plugin:app|name", weak,
          [](Shell& shell, CommandCall&) -> CommandAnswer { return json(shell.config().product_name); }));
  TRY(add(registry, "plugin:app|version", weak,
          [](Shell& shell, CommandCall&) -> CommandAnswer { return json(shell.config().version); }));
  TRY(add(registry, "plugin:app|identifier", weak,
          [](Shell& shell, CommandCall&) -> CommandAnswer { return json(shell.config().identifier); }));
  // Read from the marker each time: packaging patches it in the built program.
  TRY(add(registry, "plugin:app|bundle_type", weak,
          [](Shell&, CommandCall&) -> CommandAnswer { return json(app_context::bundle_type()); }));
  return {};
}

// plugin:window and plugin:webview: showing, closing, their state, sizes and monitor.
Status add_window_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak) {
  TRY(add_window(registry, "show", weak, on_label([](Shell& s, const std::string& l) { return done(s.show(l)); })));
  TRY(add_window(registry, "close", weak, on_label([](Shell& s, const std::string& l) { return done(s.close(l)); })));
  TRY(add_window(registry, "minimize", weak,
                 on_label([](Shell& s, const std::string& l) { return done(s.minimize(l)); })));
  TRY(add_window(registry, "set_focus", weak, on_label([](Shell& s, const std::string& l) { return done(s.focus(l)); })));
  // Two names, one behaviour. With add_window doubling each, this loop registers four commands.
  for (auto name : {"toggle_maximize", "internal_toggle_maximize"})
    TRY(add_window(registry, name, weak,
                   on_label([](Shell& s, const std::string& l) { return done(s.toggle_maximize(l)); })));
  TRY(add_window(registry, "set_title", weak, [](Shell& shell, CommandCall& call) -> CommandAnswer {
    auto label = TRY(target_label(call));
    // The new title is looked for under "value", then under "title". If neither is given, the
    // title is set to an empty string.
    auto value = TRY(call.optional_param<std::string>("value"));
    if (!value) value = TRY(call.param_or<std::string>("title", ""));
    return done(shell.set_title(label, *value));
  }));
  TRY(add_window(registry, "is_visible", weak,
                 on_label([](Shell& s, const std::string& l) { return answer_of(s.is_visible(l)); })));
  TRY(add_window(registry, "is_focused", weak,
                 on_label([](Shell& s, const std::string& l) { return answer_of(s.is_focused(l)); })));
  TRY(add_window(registry, "is_minimized", weak,
                 on_label([](Shell& s, const std::string& l) { return answer_of(s.is_minimized(l)); })));
  TRY(add_window(registry, "is_maximized", weak,
                 on_label([](Shell& s, const std::string& l) { return answer_of(s.is_maximized(l)); })));
  TRY(add_window(registry, "is_fullscreen", weak,
                 on_label([](Shell& s, const std::string& l) { return answer_of(s.is_fullscreen(l)); })));
  TRY(add_window(registry, "scale_factor", weak,
                 on_label([](Shell& s, const std::string& l) { return answer_of(s.scale_factor(l)); })));
  // All three names answer the inner size, so a page gets equal numbers for the window, its
  // content and the webview.
  for (auto name : {"inner_size", "outer_size", "webview_size"})
    TRY(add_window(registry, name, weak, on_label([](Shell& s, const std::string& l) -> CommandAnswer {
                     auto size = TRY(s.inner_size(l));
                     return AnswerValue::of(Size{size.first, size.second});
                   })));
  // As with the sizes, the three names share one source, here the outer position.
  for (auto name : {"outer_position", "inner_position", "webview_position"})
    TRY(add_window(registry, name, weak, on_label([](Shell& s, const std::string& l) -> CommandAnswer {
                     auto pos = TRY(s.outer_position(l));
                     return AnswerValue::of(Position{pos.first, pos.second});
                   })));
  // Both answer the windows' labels as an array of strings. The caller's own label plays no part.
  for (auto name : {"get_all_windows", "get_all_webviews"})
    TRY(add_window(registry, name, weak,
                   [](Shell& shell, CommandCall&) -> CommandAnswer { return json(shell.window_labels()); }));
  // Both names answer the primary monitor, whichever window asks. Null means that the shell found
  // no monitor, which is kept apart from an error.
  for (auto name : {"primary_monitor", "current_monitor"})
    TRY(add_window(registry, name, weak, [](Shell& shell, CommandCall&) -> CommandAnswer {
      auto monitor = TRY(shell.primary_monitor());
      if (!monitor) return nullptr;
      return AnswerValue::of(MonitorInfo{.position = {monitor->x, monitor->y},
                                         .size = {monitor->width, monitor->height},
                                         .scale_factor = monitor->scale});
    }));
  // Chrome details the GTK windows keep as they are.
  for (auto name : {"set_decorations", "set_effects", "start_dragging", "set_webview_zoom"})
    TRY(add_window(registry, name, weak, [](Shell&, CommandCall&) -> CommandAnswer { return nullptr; }));
  // Options may be nested or flat, see options_of(). The label is checked here because the
  // record's default is an empty string, and later commands address the window by its label.
  for (auto name : {"create", "create_webview_window"})
    TRY(add_window(registry, name, weak, [](Shell& shell, CommandCall& call) -> CommandAnswer {
      auto options = TRY(options_of<WindowCreateOptions>(call));
      if (options.label.empty()) return Err("a window needs a label");
      return done(shell.create_window(window_options(options)));
    }));
  return {};
}

// plugin:dialog: file and message dialogs, answered when the user closes the dialog.
Status add_dialog_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak,
                           const std::shared_ptr<const ShellCommandPolicy>& policy_ptr) {
  // One handler serves both names. The comparison runs at registration, so the closure carries a
  // plain bool and does not keep the name.
  for (auto name : {"open", "save"})
    TRY(add(registry, fmt::format("plugin:dialog|{}", name), weak,
            [save = std::string_view(name) == "save", policy_ptr](Shell&, CommandCall& call) -> CommandAnswer {
              auto options = TRY(call.param_or<FileDialogOptions>("options", {}));
              // defer() takes over the answer, so the null returned next is not what the page
              // receives. The policy is shared and const, so paths_picked is copied into the call.
              open_file_dialog(call.defer(), std::move(options), save, policy_ptr->paths_picked);
              return nullptr;
            }));
  // The name is copied into a std::string held by the closure and later decides the buttons and
  // the type of the answer.
  for (auto name : {"message", "ask", "confirm"})
    TRY(add(registry, fmt::format("plugin:dialog|{}", name), weak,
            [kind = std::string(name)](Shell&, CommandCall& call) -> CommandAnswer {
              auto message = TRY(call.param_or<std::string>("message", ""));
              auto title = TRY(call.param_or<std::string>("title", ""));
              // The page's "kind" argument is the severity, such as "warning". It is not the
              // captured kind, which is the type of dialog.
              auto level = TRY(call.param_or<std::string>("kind", "info"));
              open_message_dialog(call.defer(), kind, std::move(message), std::move(title), std::move(level));
              return nullptr;
            }));
  return {};
}

// plugin:notification: desktop notifications.
Status add_notification_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak) {
  // Both names show a notification at once and report a failure from the desktop as an error. The
  // product name identifies the sender.
  for (auto name : {"notify", "show"})
    TRY(add(registry, fmt::format("plugin:notification|{}", name), weak,
            [](Shell& shell, CommandCall& call) -> CommandAnswer {
              auto options = TRY(options_of<NotificationOptions>(call));
              return done(show_notification(shell.config().product_name, options.title, options.body));
            }));
  // No permission is asked for on this platform: the three permission commands give fixed answers,
  // so page code that checks first carries on to show its notification.
  TRY(add(registry, "plugin:notification|is_permission_granted", weak,
          [](Shell&, CommandCall&) -> CommandAnswer { return json(true); }));
  for (auto name : {"request_permission", "permission_state"})
    TRY(add(registry, fmt::format("plugin:notification|{}", name), weak,
            [](Shell&, CommandCall&) -> CommandAnswer { return json("granted"); }));
  return {};
}

// plugin:opener: opening a link or a file's folder in other applications.
Status add_opener_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak,
                           const std::shared_ptr<const ShellCommandPolicy>& policy_ptr) {
  TRY(add(registry, "plugin:opener|open_url", weak, [policy_ptr](Shell& shell, CommandCall& call) -> CommandAnswer {
    auto url = TRY(call.param<std::string>("url"));
    // An unset rule refuses all URLs, so opening links works only when the policy supplies one.
    // Testing it first also matters because calling an empty std::function throws.
    if (!policy_ptr->opener_allows_url || !policy_ptr->opener_allows_url(url)) return Errf("Not allowed to open url {}", url);
    return done(shell.open_external(url));
  }));
  TRY(add(registry, "plugin:opener|reveal_item_in_dir", weak, [](Shell& shell, CommandCall& call) -> CommandAnswer {
    auto path = TRY(call.param<std::string>("path"));
    std::error_code ec;
    // Relative paths are refused because they would depend on the program's working directory. The
    // non-throwing exists() counts a path that cannot be examined as missing.
    if (path.empty() || !std::filesystem::path(path).is_absolute() || !std::filesystem::exists(path, ec))
      return Errf("path does not exist: {}", path);
    // Opens the containing folder and does not select the item: "/data/a/b.txt" opens "/data/a". A
    // trailing slash changes the result, as "/data/a/" also has "/data/a" as its parent.
    return done(shell.open_external(std::filesystem::path(path).parent_path().string()));
  }));
  return {};
}

// plugin:process: the program's exit and restart.
Status add_process_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak) {
  TRY(add(registry, "plugin:process|exit", weak, [](Shell& shell, CommandCall& call) -> CommandAnswer {
    // The code defaults to 0. One that is not an integer returns an error from TRY before any exit
    // is requested.
    shell.request_exit(TRY(call.param_or<int>("code", 0)));
    return nullptr;
  }));
  TRY(add(registry, "plugin:process|restart", weak, [](Shell& shell, CommandCall&) -> CommandAnswer {
    shell.request_restart();
    return nullptr;
  }));
  return {};
}

// plugin:updater: the update check and download.
Status add_updater_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak,
                            const std::shared_ptr<const ShellCommandPolicy>& policy_ptr) {
  // The running version comes from the shell's configuration, so the page has no say in what
  // counts as newer.
  TRY(add(registry, "plugin:updater|check", weak, [policy_ptr](Shell& shell, CommandCall&) -> CommandAnswer {
    return updater_check(*policy_ptr, shell.config().version);
  }));
  // Both names do the same: download, verify and save. "download_and_install" installs nothing and
  // answers the saved file's path like "download".
  for (auto name : {"download_and_install", "download"})
    TRY(add(registry, fmt::format("plugin:updater|{}", name), weak,
            [policy_ptr](Shell& shell, CommandCall&) -> CommandAnswer {
              return updater_download(*policy_ptr, shell.config().version, shell.config().data_dir);
            }));
  // Fails on every call, so a page that asks for an install learns that it did not happen.
  TRY(add(registry, "plugin:updater|install", weak, [](Shell&, CommandCall&) -> CommandAnswer {
    return Err("updates are installed by the system's package manager");
  }));
  return {};
}

// plugin:window-state: the windows' saved state.
Status add_window_state_commands(CommandRegistry& registry, const std::weak_ptr<Shell>& weak) {
  // A fixed name without its folder, the same for all windows.
  TRY(add(registry, "plugin:window-state|filename", weak,
          [](Shell&, CommandCall&) -> CommandAnswer { return json(std::string(kWindowStateFileName)); }));
  TRY(add(registry, "plugin:window-state|save_window_state", weak, [](Shell& shell, CommandCall&) -> CommandAnswer {
    shell.save_window_state();
    return nullptr;
  }));
  // Saved state is applied when each window is created.
  TRY(add(registry, "plugin:window-state|restore_state", weak,
          [](Shell&, CommandCall&) -> CommandAnswer { return nullptr; }));
  return {};
}

}  // namespace

// Call this once per registry, with a shell that is already owned by a shared_ptr. The first
// command that fails to register stops the rest and its error is returned; those added before it
// are not taken back.
Status register_shell_commands(CommandRegistry& registry, std::weak_ptr<Shell> weak, ShellCommandPolicy policy) {
  // The policy moves into one shared const object. The handlers that need it hold a share, so it
  // lives as long as they do and none of them can change it for the others.
  auto policy_ptr = std::make_shared<const ShellCommandPolicy>(std::move(policy));
  TRY(add_event_commands(registry, weak));
  TRY(add_app_commands(registry, weak));
  TRY(add_window_commands(registry, weak));
  TRY(add_dialog_commands(registry, weak, policy_ptr));
  TRY(add_notification_commands(registry, weak));
  TRY(add_opener_commands(registry, weak, policy_ptr));
  TRY(add_process_commands(registry, weak));
  TRY(add_updater_commands(registry, weak, policy_ptr));
  TRY(add_window_state_commands(registry, weak));
  return {};
}

}  // namespace tolvex::desktop

using namespace tolvex::desktop::shell_records;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;
using tolvex::types::RecordSchema;

// The schema links JSON keys to members, and the two differ where a name has several words:
// "minWidth" fills min_width and "alwaysOnTop" fills always_on_top. A member added to the struct
// is not read from JSON until it is listed here. The static is built on the first call, safely
// even with several threads, and the returned reference stays valid while the program runs; the
// schemas below work the same way.
const RecordSchema& tolvex::types::RecordTraits<WindowCreateOptions>::schema() {
  using R = WindowCreateOptions;
  static const RecordSchema schema = make_record_schema<R>(
      "WindowCreateOptions",
      {field<&R::label>("label"), field<&R::url>("url"), field<&R::title>("title"), field<&R::width>("width"),
       field<&R::height>("height"), field<&R::min_width>("minWidth"), field<&R::min_height>("minHeight"),
       field<&R::x>("x"), field<&R::y>("y"), field<&R::center>("center"), field<&R::visible>("visible"),
       field<&R::focus>("focus"), field<&R::resizable>("resizable"), field<&R::decorations>("decorations"),
       field<&R::transparent>("transparent"), field<&R::always_on_top>("alwaysOnTop")});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<FileFilter>::schema() {
  using R = FileFilter;
  static const RecordSchema schema =
      make_record_schema<R>("FileFilter", {field<&R::name>("name"), field<&R::extensions>("extensions")});
  return schema;
}

// "filters" is a list of FileFilter records, so its elements are read by the schema above.
const RecordSchema& tolvex::types::RecordTraits<FileDialogOptions>::schema() {
  using R = FileDialogOptions;
  static const RecordSchema schema = make_record_schema<R>(
      "FileDialogOptions", {field<&R::directory>("directory"), field<&R::multiple>("multiple"),
                            field<&R::title>("title"), field<&R::default_path>("defaultPath"),
                            field<&R::filters>("filters")});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<NotificationOptions>::schema() {
  using R = NotificationOptions;
  static const RecordSchema schema =
      make_record_schema<R>("NotificationOptions", {field<&R::title>("title"), field<&R::body>("body")});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<Size>::schema() {
  using R = Size;
  static const RecordSchema schema = make_record_schema<R>("Size", {field<&R::width>("width"), field<&R::height>("height")});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<Position>::schema() {
  using R = Position;
  static const RecordSchema schema = make_record_schema<R>("Position", {field<&R::x>("x"), field<&R::y>("y")});
  return schema;
}

// The nested records are written by their own schemas, giving a shape like {"position": {"x": 0,
// "y": 0}, "size": {"width": 1920, "height": 1080}, "scaleFactor": 1.0}.
const RecordSchema& tolvex::types::RecordTraits<MonitorInfo>::schema() {
  using R = MonitorInfo;
  static const RecordSchema schema = make_record_schema<R>(
      "MonitorInfo",
      {field<&R::position>("position"), field<&R::size>("size"), field<&R::scale_factor>("scaleFactor")});
  return schema;
}

// These keys are what the page sees. "date" and "body" come from the manifest's pub_date and
// notes, and "rawJson" is nested as JSON, not as a string of text.
const RecordSchema& tolvex::types::RecordTraits<UpdateInfo>::schema() {
  using R = UpdateInfo;
  static const RecordSchema schema = make_record_schema<R>(
      "UpdateInfo", {field<&R::version>("version"), field<&R::current_version>("currentVersion"),
                     field<&R::date>("date"), field<&R::body>("body"), field<&R::raw_json>("rawJson")});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<DownloadedUpdate>::schema() {
  using R = DownloadedUpdate;
  static const RecordSchema schema =
      make_record_schema<R>("DownloadedUpdate", {field<&R::version>("version"), field<&R::path>("path")});
  return schema;
}
