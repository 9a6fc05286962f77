// The dialog plug-in: GTK dialogs opened on the main loop, answered when the
// user responds.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell_fixture.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// The first visible toplevel dialog of this type, or none.
template <class Check>
GtkWidget* find_dialog(Check is_type) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (is_type(GTK_WIDGET(l->data)) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

std::shared_ptr<std::optional<Result<json>>> start(ShellFixture& f, std::string name, json args) {
  auto answer = std::make_shared<std::optional<Result<json>>>();
  auto inv = make_invocation(std::move(name), args);
  inv.reply = [answer](command_registry::CommandAnswer r) {
    if (!r)
      *answer = std::unexpected(r.error());
    else
      *answer = r->to_value();
  };
  f.shell->dispatch(std::move(inv));
  return answer;
}

TEST(Dialogs, MessageDialogsAnswerWithTheUsersChoice) {
  ShellFixture f;
  struct Case {
    const char* command;
    int response;
    json expected;
  } cases[] = {
      {"plugin:dialog|ask", GTK_RESPONSE_YES, true},
      {"plugin:dialog|ask", GTK_RESPONSE_NO, false},
      {"plugin:dialog|confirm", GTK_RESPONSE_OK, true},
      {"plugin:dialog|confirm", GTK_RESPONSE_DELETE_EVENT, false},
      {"plugin:dialog|message", GTK_RESPONSE_OK, "Ok"},
  };
  for (auto& c : cases) {
    auto answer = start(f, c.command, {{"message", "Sure?"}, {"title", "Question"}, {"kind", "warning"}});
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(pump_until([&] { return (dialog = find_dialog([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); })); }))
        << c.command;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Question");
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
    ASSERT_TRUE(**answer);
    EXPECT_EQ(***answer, c.expected) << c.command;
  }
}

TEST(Dialogs, CancelledFileChooserAnswersNull) {
  ShellFixture f;
  auto answer = start(f, "plugin:dialog|open", {{"options", {{"multiple", true}, {"title", "Pick"}}}});
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = find_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); })); }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
  ASSERT_TRUE(**answer);
  EXPECT_TRUE((**answer)->is_null());
}

}  // namespace
}  // namespace tolvex::testing
