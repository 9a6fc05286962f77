/*
 * Builds a parentless modal GTK dialog without showing or running it: the caller adds the buttons,
 * runs it and destroys it.
 */
#include "desktop_app/message_dialog.h"

namespace tolvex::desktop_app {

GtkWidget* new_message_dialog(GtkMessageType type, const std::string& title, const std::string& message) {
  // Passed through "%s", so that a percent sign in the text is printed, not read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (AtkObject* accessible = gtk_widget_get_accessible(dialog)) {
    atk_object_set_name(accessible, title.c_str());
    atk_object_set_description(accessible, message.c_str());
  }
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  return dialog;
}

}  // namespace tolvex::desktop_app
