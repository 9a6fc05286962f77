/* The peer of bench/window_memory.sh: a GTK window holding a WebKitGTK view
   of a tiny page, shown once the page has loaded.
     min_window            the window alone
     min_window --product  also what tolvex's window has without being
                           tolvex: its menu bar (the same labels) and a page
                           that asks the native side through a script
                           message and shows the answer once the window is
                           up, as tolvex's page does through its bridge (a
                           page that changes after it is shown keeps a
                           second buffer of the window's size)
   window_memory.sh links the second form against tolvex's libraries too. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer window) {
  (void)view;
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show_all(GTK_WIDGET(window));
}

static gboolean on_message(WebKitUserContentManager *content, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
  (void)content;
  (void)data;
  char *text = jsc_value_to_string(value);
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

static GtkWidget *menu_bar(void) {
  static const char *const labels[] = {"Vantiro Code", "文件", "编辑", "编辑器", "视图", "窗口", "帮助"};
  static const char *const items[] = {"关于 Vantiro Code", "检查更新…", "设置…", "隐藏", "退出"};
  GtkWidget *bar = gtk_menu_bar_new();
  for (size_t i = 0; i < sizeof labels / sizeof *labels; ++i) {
    GtkWidget *top = gtk_menu_item_new_with_label(labels[i]);
    GtkWidget *menu = gtk_menu_new();
    for (size_t j = 0; j < sizeof items / sizeof *items; ++j)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(items[j]));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

int main(int argc, char **argv) {
  gboolean product = argc > 1 && strcmp(argv[1], "--product") == 0;
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "min-window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1300, 800);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  if (product) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "peer", NULL);
    g_signal_connect(content, "script-message-with-reply-received::peer", G_CALLBACK(on_message), NULL);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menu_bar(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
  } else {
    gtk_container_add(GTK_CONTAINER(window), view);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  const char *page = product
      ? "<html><body><h1>Hello</h1><p id=s>starting…</p><script>"
        "window.webkit.messageHandlers.peer.postMessage(JSON.stringify({cmd: 'ready'}))"
        ".then(function (t) { setTimeout(function () { document.getElementById('s').textContent = t; }, 500); });"
        "</script></body></html>"
      : "<html><body><h1>Hello</h1></body></html>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_main();
  return 0;
}
