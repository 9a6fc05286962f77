/*
 * Tells the person in a modal dialog why the program cannot start or has to quit, in Chinese or
 * English. The language comes from the page's stored setting, else from the locale variables, and
 * the texts are complete before the dialog is queued. The dialog runs on the main loop's thread,
 * or on the caller's when no loop runs, and both sides share a small state with two flags. The
 * caller blocks until the dialog is closed, but gives up when the main loop does not take it up in
 * time.
 */
#include "desktop_app/start_failure.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "client_storage/client_storage.h"
#include "desktop_app/message_dialog.h"
#include "core/file_io.h"
#include "types/json_io.h"

namespace tolvex::desktop_app {
namespace {

// The one key of the page's "app" store read here.
struct StoredLanguage {
  std::optional<std::string> language;
};

}  // namespace
}  // namespace tolvex::desktop_app

TOLVEX_DECLARE_RECORD(tolvex::desktop_app::StoredLanguage);

// RecordTraits belongs to tolvex::types, so its member is defined outside desktop_app, which opens
// again below.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::desktop_app::StoredLanguage>::schema() {
  using R = tolvex::desktop_app::StoredLanguage;
  static const RecordSchema schema = make_record_schema<R>("StoredLanguage", {field<&R::language>("language")});
  return schema;
}

namespace tolvex::desktop_app {
namespace {

// A missing path, an unreadable file, one over 8 MiB, bad JSON or an unknown value all give
// nothing instead of an error, so the failure dialog can still choose a language. Only "zh" and
// "en" match; "zh-CN" falls through to the locale.
std::optional<PersonLanguage> stored_language() {
  auto path = client_storage::store_path("app");
  if (!path) return std::nullopt;
  auto text = core::read_regular_file_capped(*path, 8 << 20);
  if (!text) return std::nullopt;
  auto stored = types::record_from_json_text<StoredLanguage>(*text);
  if (!stored || !stored->language) return std::nullopt;
  if (*stored->language == "zh") return PersonLanguage::Chinese;
  if (*stored->language == "en") return PersonLanguage::English;
  return std::nullopt;
}

PersonLanguage locale_language() {
  // The first variable that is set and not empty decides: LC_ALL=C with LANG=zh_CN.UTF-8 gives
  // English.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    return std::string_view(value).starts_with("zh") ? PersonLanguage::Chinese : PersonLanguage::English;
  }
  return PersonLanguage::English;
}

// The result goes right before a full stop, so an empty detail leaves no gap: "ended." against
// "ended (exit 1)."
std::string with_detail(const std::string& detail, bool chinese) {
  if (detail.empty()) return {};
  return chinese ? fmt::format("（{}）", detail) : fmt::format(" ({})", detail);
}

// One dialog's run on the main loop, and the thread that waits for it.
struct Showing {
  // Written before the dialog is queued and only read afterwards, so it needs no lock; the mutex
  // guards the two flags.
  StartFailureTexts texts;
  std::mutex mutex;
  std::condition_variable changed;
  bool shown = false;
  bool closed = false;
};

// `data` is a heap copy of the shared pointer, deleted only after this returns, so the state
// outlives the dialog even when the caller has stopped waiting.
gboolean run_dialog(gpointer data) {
  Showing* showing = static_cast<std::shared_ptr<Showing>*>(data)->get();
  auto done = [&] {
    std::lock_guard lock(showing->mutex);
    showing->shown = showing->closed = true;
    showing->changed.notify_all();
  };
  // Without a display no dialog can open; done() sets both flags so that the caller does not wait
  // for one.
  if (!gtk_init_check(nullptr, nullptr)) {
    done();
    return G_SOURCE_REMOVE;
  }
  {
    // Set before the dialog opens, because gtk_dialog_run returns only once it is closed and a
    // person may read for longer than kMainLoopWait. The lock ends with this block, so that the
    // caller can wake while the dialog is up.
    std::lock_guard lock(showing->mutex);
    showing->shown = true;
    showing->changed.notify_all();
  }
  const auto& texts = showing->texts;
  GtkWidget* dialog = new_message_dialog(GTK_MESSAGE_ERROR, texts.title, texts.message);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.close.c_str(), GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  (void)gtk_dialog_run(GTK_DIALOG(dialog));
  // The loop that follows handles the events still pending from this, before done() lets the
  // caller go on and perhaps end the program.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  done();
  return G_SOURCE_REMOVE;
}

// How long a thread waits for the main loop to take up the dialog: a main
// loop that is stuck must not keep a program that has to end.
constexpr auto kMainLoopWait = std::chrono::seconds(10);

}  // namespace

PersonLanguage person_language() { return stored_language().value_or(locale_language()); }

StartFailureTexts start_failure_texts(StartFailure failure, const StartFailureFacts& facts, PersonLanguage language) {
  const bool zh = language == PersonLanguage::Chinese;
  StartFailureTexts t;
  t.close = zh ? "关闭" : "Close";
  // The title for a failed start; SupervisorGone replaces it, as the program was already running
  // then.
  t.title = zh ? "Vantiro Code 无法启动" : "Vantiro Code cannot start";
  const std::string detail = with_detail(facts.detail, zh);
  switch (failure) {
    case StartFailure::SupervisorCannotStart:
      t.message = zh ? fmt::format("它的监护进程无法启动{}。监护进程在程序结束时结束程序启动的一切；没有它，"
                                   "程序崩溃时可能留下仍在运行的进程，因此程序不会启动。请重新安装，使 "
                                   "tolvex_supervisor 位于程序旁边。",
                                   detail)
                     : fmt::format("Its supervisor could not start{}. The supervisor ends everything the program "
                                   "started when the program ends; without it a crash could leave processes "
                                   "running, so the program does not start. Reinstall it so that tolvex_supervisor "
                                   "lies beside the program.",
                                   detail);
      break;
    case StartFailure::SupervisorGone:
      t.title = zh ? "Vantiro Code 必须退出" : "Vantiro Code has to quit";
      t.message = zh ? fmt::format("它的监护进程已结束{}。此后程序结束时没有任何东西会结束它启动的进程，因此它已"
                                   "结束这些进程（代理回合、终端、运行），现在退出。请重新启动它。",
                                   detail)
                     : fmt::format("Its supervisor ended{}. Nothing would end what the program started once it "
                                   "ends, so it ended all of that (agent turns, terminals, runs) and quits now. "
                                   "Start it again.",
                                   detail);
      break;
    case StartFailure::FolderHeldByDaemon: {
      // An unknown address drops the whole phrase, not just the value: pid 4211 without one reads
      // "(process 4211)".
      const std::string listen = facts.listen.empty() ? std::string()
                                 : zh                 ? "，监听 " + facts.listen
                                                      : ", listening on " + facts.listen;
      t.message = zh ? fmt::format("数据文件夹 {} 正被手动启动的 tolvex_daemon（进程 {}{}）使用。请先停止该守护"
                                   "进程，然后再启动 Vantiro Code；或者用 --data-dir 给该守护进程另一个文件夹。",
                                   facts.folder, facts.pid.empty() ? "未知" : facts.pid, listen)
                     : fmt::format("The data folder {} is in use by a tolvex_daemon started by hand (process {}{}). "
                                   "Stop that daemon first, then start Vantiro Code again, or give the daemon "
                                   "another folder with --data-dir.",
                                   facts.folder, facts.pid.empty() ? "unknown" : facts.pid, listen);
      break;
    }
    case StartFailure::WindowDoesNotAnswer:
      t.message = zh ? fmt::format("另一个 Vantiro Code（进程 {}）正在使用数据文件夹 {}，但没有响应{}。请退出它；"
                                   "如果它已卡住，请结束进程 {}。然后再启动 Vantiro Code。",
                                   facts.pid.empty() ? "未知" : facts.pid, facts.folder, detail,
                                   facts.pid.empty() ? "" : facts.pid)
                     : fmt::format("Another Vantiro Code (process {}) runs on the data folder {} but did not "
                                   "answer{}. Quit it, or end process {} if it hangs, then start Vantiro Code again.",
                                   facts.pid.empty() ? "unknown" : facts.pid, facts.folder, detail,
                                   facts.pid.empty() ? "" : facts.pid);
      break;
    case StartFailure::Other:
      t.message = zh ? fmt::format("程序无法启动{}。", detail) : fmt::format("The program cannot start{}.", detail);
      break;
  }
  return t;
}

void show_start_failure(StartFailure failure, const StartFailureFacts& facts) {
  auto showing = std::make_shared<Showing>();
  showing->texts = start_failure_texts(failure, facts, person_language());
  // On the main loop's thread; here when nobody runs it (a start that failed
  // before the loop ran).
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH, run_dialog, new std::shared_ptr<Showing>(showing),
      [](gpointer data) { delete static_cast<std::shared_ptr<Showing>*>(data); });
  // Locked only now: when run_dialog ran on this very thread it took the same mutex, so holding it
  // across the call would deadlock. Both flags are then already set and neither wait blocks.
  std::unique_lock lock(showing->mutex);
  // After a time-out the queued source still owns its copy of the pointer, so the dialog can
  // appear later with its state intact.
  if (!showing->changed.wait_for(lock, kMainLoopWait, [&] { return showing->shown; })) return;
  showing->changed.wait(lock, [&] { return showing->closed; });
}

// A failure other than Gone is told as a supervisor that could not start. Both texts use only
// `detail`, so the other facts stay empty.
void show_supervision_lost(process::SupervisionFailure failure, const std::string& detail) {
  show_start_failure(failure == process::SupervisionFailure::Gone ? StartFailure::SupervisorGone
                                                                  : StartFailure::SupervisorCannotStart,
                     {.folder = {}, .pid = {}, .listen = {}, .detail = detail});
}

}  // namespace tolvex::desktop_app
