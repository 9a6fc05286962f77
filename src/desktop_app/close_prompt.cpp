/*
 * Finds out what closing the main window would interrupt and puts the question to the person in a
 * GTK dialog. running_work turns the live counts into a text, and ask_before_closing shows the
 * dialog and returns at once; the answer arrives later through on_response, which calls the
 * caller's function. The wording lives in one locked struct that the registered menu handles write
 * to, and the dialog is built from the texts its caller passes in.
 */
#include "desktop_app/close_prompt.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include "backend/app_server/session.h"
#include "desktop_app/message_dialog.h"
#include "core/turn_threads.h"
#include "engine/manager.h"
#include "menu_items/menu_items.h"
#include "runtime_log/run_console.h"
#include "state/app_state.h"
#include "terminal/terminals.h"
#include "vantiro_chat/stream.h"

namespace tolvex::desktop_app {
namespace {

// One text of the dialog, relabelled as a menu item is.
class PromptText final : public menu_items::MenuItemHandle {
 public:
  // The member pointer selects the one field this handle writes, so a single class serves all the
  // texts.
  PromptText(std::shared_ptr<core::Synchronized<ClosePromptTexts>> texts, std::string ClosePromptTexts::*field)
      : texts_(std::move(texts)), field_(field) {}
  // Written under the lock; a dialog already on screen keeps the wording it was built with.
  Status set_text(std::string_view text) override {
    texts_->with([&](ClosePromptTexts& t) { t.*field_ = std::string(text); });
    return {};
  }
  // A dialog text has no shortcut, so this succeeds without doing anything.
  Status set_accelerator(std::optional<std::string_view>) override { return {}; }

 private:
  std::shared_ptr<core::Synchronized<ClosePromptTexts>> texts_;
  std::string ClosePromptTexts::*field_;
};

// Positive on purpose: GTK's own response ids are negative, so they cannot collide with these.
enum Response { kBackground = 1, kQuit = 2, kCancel = 3 };

struct Pending {
  std::function<void(CloseChoice)> chosen;
};

// Set while a question is on screen and cleared by its answer.
GtkWidget* g_open_dialog = nullptr;  // main loop only

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Anything but the two explicit buttons cancels: closing the dialog with Escape sends a negative
  // GTK id, which ends up as Cancel.
  CloseChoice choice = response == kBackground ? CloseChoice::Background
                       : response == kQuit     ? CloseChoice::Quit
                                               : CloseChoice::Cancel;
  // The callback is moved out first because destroying the dialog drops the connection that owns
  // `pending`. g_open_dialog is cleared before the callback runs, so a callback that asks again
  // gets a new dialog.
  auto chosen = std::move(pending->chosen);
  g_open_dialog = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (chosen) chosen(choice);
}

// GLib runs this when the signal connection is released, so the data is freed even if the dialog
// goes without an answer.
void free_pending(gpointer data, GClosure*) { delete static_cast<Pending*>(data); }

}  // namespace

std::shared_ptr<core::Synchronized<ClosePromptTexts>> register_close_prompt_texts(
    menu_items::MenuItemRegistry& registry) {
  auto texts = std::make_shared<core::Synchronized<ClosePromptTexts>>();
  // Paired by index with kClosePromptTextIds, so both must keep the same order and length: index 2
  // ties "close_prompt_background" to `background`.
  std::string ClosePromptTexts::*fields[] = {&ClosePromptTexts::title, &ClosePromptTexts::message,
                                            &ClosePromptTexts::background, &ClosePromptTexts::quit,
                                            &ClosePromptTexts::cancel};
  for (std::size_t i = 0; i < kClosePromptTextIds.size(); ++i)
    registry.register_item(std::string(kClosePromptTextIds[i]), std::make_shared<PromptText>(texts, fields[i]));
  return texts;
}

// Each source is counted in turn, not all at one moment. Two Codex turns and one terminal give "2
// Codex turn(s), 1 terminal(s)".
std::string running_work(const state::AppState& state) {
  std::vector<std::string> parts;
  std::size_t codex_turns = 0;
  state.sessions.with([&](const auto& sessions) {
    for (const auto& [id, session] : sessions)
      if (session) codex_turns += session->active_turns().size();
  });
  if (codex_turns) parts.push_back(fmt::format("{} Codex turn(s)", codex_turns));
  if (state.engine_manager)
    if (auto n = state.engine_manager->turn_threads()->busy()) parts.push_back(fmt::format("{} engine turn(s)", n));
  if (state.vantiro_chat)
    if (auto n = state.vantiro_chat->threads()->running()) parts.push_back(fmt::format("{} chat stream(s)", n));
  if (state.terminals) {
    // Every open session counts, even one whose shell sits idle.
    auto n = state.terminals->sessions.with([](const auto& s) { return s.size(); });
    if (n) parts.push_back(fmt::format("{} terminal(s)", n));
  }
  if (state.runtime_log_sessions) {
    std::size_t runs = 0;
    state.runtime_log_sessions->records.with([&](const auto& records) {
      // A run that is still stopping counts as work; any other status is left out.
      for (const auto& [id, r] : records)
        if (r.status == "starting" || r.status == "running" || r.status == "stopping") ++runs;
    });
    if (runs) parts.push_back(fmt::format("{} run(s)", runs));
  }
  // With no parts the join is empty, which the caller takes as leave to quit without asking.
  return fmt::format("{}", fmt::join(parts, ", "));
}

void ask_before_closing(const ClosePromptTexts& texts, std::function<void(CloseChoice)> chosen) {
  // A repeated close only raises the open dialog; the new `chosen` is dropped uncalled, and the
  // first one gets the answer.
  if (g_open_dialog) {
    gtk_window_present(GTK_WINDOW(g_open_dialog));
    return;
  }
  GtkWidget* dialog = new_message_dialog(GTK_MESSAGE_QUESTION, texts.title, texts.message);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel.c_str(), kCancel);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.quit.c_str(), kQuit);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.background.c_str(), kBackground);
  // Enter must lose nothing and hide nothing: a hidden window has no way back
  // but a second start.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kCancel);
  // The connection takes ownership of the Pending and releases it through free_pending.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(chosen)}, free_pending,
                        GConnectFlags(0));
  g_open_dialog = dialog;
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tolvex::desktop_app
