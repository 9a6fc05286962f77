#pragma once
// The program's own native message dialogs (the close question, the start's
// refusal): the title is the dialog's first line and window title, the
// message its second, and both name it for a screen reader, which GTK would
// otherwise name by its kind ("Error", "Question"). Centred, above the other
// windows, with no buttons yet.
//
//   GtkWidget* dialog = new_message_dialog(GTK_MESSAGE_ERROR, title, message);

#include <gtk/gtk.h>

#include <string>

namespace tolvex::desktop_app {

GtkWidget* new_message_dialog(GtkMessageType type, const std::string& title, const std::string& message);

}  // namespace tolvex::desktop_app
