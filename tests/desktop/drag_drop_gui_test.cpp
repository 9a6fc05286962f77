// Folders dragged onto the real window from another program on the display,
// by a mouse that the X server moves (XTest): a drag that only passes over
// the window adds nothing and tells the page of no drop; a drop adds the
// folder when the button is released, at the place it was released. The
// same holds over the Browser Dock's web page, laid over the window's own
// page or in a window of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "claude_program.h"
#include "core/env.h"
#include "core/process.h"
#include "page_driver.h"
#include "program_fixture.h"
#include "support/loopback_http.h"
#include "support/helper_process.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/x_windows.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// The second program: a small window that is a real GTK drag source of
// text/uri-list, as a file manager is, offering the n-th folder of
// TOLVEX_DRAG_FOLDERS (one per line) on its n-th drag. It writes where it is
// ("drag-source at X Y W H") and what its drags do ("drag-source begin",
// "drag-source end") on its output, and ends when its input closes.
struct DragSourceState {
  std::vector<std::string> uris;
  std::size_t next = 0;
};

void drag_source_say(const std::string& line) {
  std::string text = "drag-source " + line + "\n";
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

void drag_source_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* s = static_cast<DragSourceState*>(user);
  if (s->next >= s->uris.size()) return;
  gchar* uris[] = {s->uris[s->next].data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

void drag_source_begin(GtkWidget*, GdkDragContext*, gpointer) { drag_source_say("begin"); }

void drag_source_end(GtkWidget*, GdkDragContext*, gpointer user) {
  static_cast<DragSourceState*>(user)->next++;
  drag_source_say("end");
}

gboolean drag_source_mapped(GtkWidget* w, GdkEvent*, gpointer) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
  drag_source_say("at " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(gtk_widget_get_allocated_width(w)) + " " +
                  std::to_string(gtk_widget_get_allocated_height(w)));
  return FALSE;
}

gboolean drag_source_input_closed(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

TEST(DragSourceProgram, DISABLED_OffersFolders) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DragSourceState source;
  std::string folders = env::get("TOLVEX_DRAG_FOLDERS").value_or("");
  for (std::size_t at = 0; at < folders.size();) {
    auto end = folders.find('\n', at);
    if (end == std::string::npos) end = folders.size();
    if (end > at) {
      gchar* uri = g_filename_to_uri(folders.substr(at, end - at).c_str(), nullptr, nullptr);
      source.uris.emplace_back(uri ? uri : "");
      g_free(uri);
    }
    at = end + 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 160);
  gtk_window_move(GTK_WINDOW(window), 1360, 80);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("folder"));
  gtk_container_add(GTK_CONTAINER(window), box);
  static const GtkTargetEntry kUriList{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &kUriList, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(drag_source_data), &source);
  g_signal_connect(box, "drag-begin", G_CALLBACK(drag_source_begin), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(drag_source_end), &source);
  g_signal_connect(window, "map-event", G_CALLBACK(drag_source_mapped), nullptr);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, GIOCondition(G_IO_HUP | G_IO_ERR | G_IO_IN), drag_source_input_closed, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_io_channel_unref(input);
  gtk_widget_destroy(window);
}

// The drag source program and its reports, read while the test's own loop runs.
class DragSourceProgram {
 public:
  explicit DragSourceProgram(const std::vector<std::filesystem::path>& folders) {
    std::string list;
    for (const auto& f : folders) list += f.string() + "\n";
    auto child = spawn_helper_test("DragSourceProgram.DISABLED_OffersFolders", {{"TOLVEX_DRAG_FOLDERS", list}},
                                   {.in = process::Stdio::Pipe, .out = process::Stdio::Pipe});
    if (!child) {
      ADD_FAILURE() << child.error();
      return;
    }
    child_ = std::move(*child);
    reader_.emplace(child_->take_stdout(), true);
    auto at = wait_for("at ");
    if (at && std::sscanf(at->c_str(), "at %d %d %d %d", &x, &y, &width, &height) == 4) placed = true;
  }
  ~DragSourceProgram() {
    if (!child_) return;
    child_->close_stdin();
    (void)child_->wait(hang_deadline());
  }

  // Waits, running the loop, for the report that starts with `what`; the
  // reports before it are passed over.
  std::optional<std::string> wait_for(const std::string& what) {
    std::optional<std::string> found;
    pump_until([&] {
      while (reader_) {
        auto line = reader_->next_line(core::Deadline::zero());
        if (!line) return false;
        if (line->starts_with("drag-source ") && line->substr(12).starts_with(what)) {
          found = line->substr(12);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  int center_x() const { return x + width / 2; }
  int center_y() const { return y + height / 2; }

  int x = 0, y = 0, width = 0, height = 0;
  bool placed = false;

 private:
  std::unique_ptr<process::Child> child_;
  std::optional<process::LineReader> reader_;
};

// The drag-and-drop events the page receives.
struct PageDrags {
  ProgramFixture& f;

  bool listen() {
    auto r = f.program->shell().run_script(
        "main",
        "window.__drags = [];"
        "window.__TOLVEX_IPC__.listen('main-window://drag-drop', e => window.__drags.push(e));"

        "return 'ok';");
    return r && *r == "ok";
  }
  json events() {
    auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__drags);");
    return text && *text != "undefined" ? json_of(*text) : json::array();
  }
  std::size_t count(const std::string& type) {
    std::size_t n = 0;
    for (const auto& e : events()) n += e.value("type", "") == type;
    return n;
  }
  json last(const std::string& type) {
    json found;
    for (const auto& e : events())
      if (e.value("type", "") == type) found = e;
    return found;
  }
};

bool has_workspace_at(ProgramFixture& f, const std::filesystem::path& folder) {
  for (const auto& w : f.page_call("list_workspaces", json::object()))
    if (w.value("path", "") == folder.string()) return true;
  return false;
}

// Presses on the source and carries its folder to (x, y) until the page's
// drag is under way, then holds it there for a while as a person hovering
// does: the page has seen "enter" with the folder and "over" reports. While
// it waits the hand trembles a pixel (a drag source sends the pointer's
// place only when it moves).
void carry_folder_to(FakeMouse& mouse, DragSourceProgram& source, PageDrags& page, int x, int y,
                     const std::filesystem::path& folder) {
  const std::size_t entered = page.count("enter");
  mouse.glide_to(source.center_x(), source.center_y(), 4);
  mouse.press();
  mouse.glide_to(source.center_x() - 30, source.center_y() + 10, 6);
  ASSERT_TRUE(source.wait_for("begin")) << "no drag began at the source";
  mouse.glide_to(x, y, 24);
  int tremble = 0;
  auto moved_until = [&](auto pred) {
    return pump_until([&] {
      if (pred()) return true;
      mouse.glide_to(x + (++tremble % 2), y, 1);
      return false;
    });
  };
  ASSERT_TRUE(moved_until([&] { return page.count("enter") > entered; })) << page.events().dump();
  EXPECT_EQ(page.last("enter")["paths"], json::array({folder.string()})) << page.last("enter").dump();
  // Every report made before now has reached the page once a later "over" has.
  const std::size_t over = page.count("over");
  ASSERT_TRUE(moved_until([&] { return page.count("over") > over; })) << page.events().dump();
  pump_for(std::chrono::milliseconds(1500));
  mouse.glide_to(x, y, 1);
}

// The program with its page up and listening for drags, and a mouse.
struct DragBench {
  ClaudeProgramFixture f;
  std::optional<PageDriver> page;
  PageDrags drags{f};
  FakeMouse mouse;
  std::pair<int, int> window_at;

  // A test that stopped halfway through a drag lets go of the button, so
  // that the next one starts with a free pointer.
  ~DragBench() { mouse.release(); }

  ::testing::AssertionResult ready() {
    if (!f.program || !f.wait_for_page()) return ::testing::AssertionFailure() << "no page";
    page.emplace(f);
    if (!page->wait_for("navigation", "Workspaces")) return ::testing::AssertionFailure() << "no sidebar";
    if (!pump_until([&] { return f.program->shell().is_visible("main").value_or(false); }))
      return ::testing::AssertionFailure() << "the window is not shown";
    if (!pump_until([&] { return page->evaluate("String(window.__TOLVEX_RENDERER_READY__ === true)") == "true"; }))
      return ::testing::AssertionFailure() << "the page never said it was ready";
    if (!drags.listen()) return ::testing::AssertionFailure() << "the page does not listen";
    if (!mouse.ok()) return ::testing::AssertionFailure() << "no XTest mouse";
    auto at = f.program->shell().outer_position("main");
    if (!at) return ::testing::AssertionFailure() << at.error();
    window_at = *at;
    return ::testing::AssertionSuccess();
  }
};

// One folder is carried to the screen point (x, y) and back to its source,
// released there: no drop, nothing added. Another is released at (x, y): one
// "drop" at the release, at `position` (physical pixels, as the page is
// told), and the folder becomes a workspace the sidebar shows. Answers the
// dropped folder's path in `dropped_out`.
// With `says_drop`, the page says what a drop does while the folder hovers
// over it, and stops saying it once the drag has left or dropped.
constexpr const char* kDropHere = "Drop a folder to add it as a workspace";

void pass_over_then_drop(DragBench& b, int x, int y, const json& position, std::string* dropped_out = nullptr,
                         bool says_drop = false) {
  TempDir folders;
  const auto passing = folders / "passing-over";
  const auto dropped = folders / "dropped-here";
  std::filesystem::create_directories(passing);
  std::filesystem::create_directories(dropped);
  if (dropped_out) *dropped_out = dropped.string();
  auto& drags = b.drags;

  // Over the window and back: released over the source, the drag adds nothing.
  {
    DragSourceProgram source({passing});
    ASSERT_TRUE(source.placed);
    ASSERT_NO_FATAL_FAILURE(carry_folder_to(b.mouse, source, drags, x, y, passing));
    EXPECT_EQ(drags.count("drop"), 0u) << "a drop reported before any release: " << drags.events().dump();
    EXPECT_FALSE(has_workspace_at(b.f, passing)) << "added while the pointer only passed over";
    if (says_drop) {
      EXPECT_TRUE(b.page->wait_for("status", kDropHere)) << b.page->evaluate("document.body.innerText");
      b.page->screenshot("folder-hovering");
    }
    b.mouse.glide_to(source.center_x(), source.center_y(), 24);
    b.mouse.release();
    ASSERT_TRUE(source.wait_for("end"));
    if (says_drop) EXPECT_TRUE(b.page->wait_gone("status", kDropHere)) << "still said after the drag went back";
  }

  // From a file manager again, released over the window: the drop comes at
  // the release.
  DragSourceProgram source({dropped});
  ASSERT_TRUE(source.placed);
  ASSERT_NO_FATAL_FAILURE(carry_folder_to(b.mouse, source, drags, x, y, dropped));
  EXPECT_EQ(drags.count("drop"), 0u) << drags.events().dump();
  EXPECT_FALSE(has_workspace_at(b.f, dropped)) << "added before the release";
  // The page under the pointer is the one reporting: its "over" is at the
  // place the drop will be (give or take the hand's tremble).
  const json over = drags.last("over");
  ASSERT_TRUE(over.contains("position")) << drags.events().dump();
  EXPECT_NEAR(over["position"].value("x", -1.0), position["x"].get<double>(), 1.0) << over.dump();
  EXPECT_EQ(over["position"].value("y", -1.0), position["y"].get<double>()) << over.dump();
  b.mouse.release();
  ASSERT_TRUE(source.wait_for("end"));
  ASSERT_TRUE(pump_until([&] { return drags.count("drop") == 1; })) << drags.events().dump();
  const json drop = drags.last("drop");
  EXPECT_EQ(drop["paths"], json::array({dropped.string()}));
  EXPECT_EQ(drop["position"], position) << drop.dump();
  ASSERT_TRUE(b.page->wait_for("button", dropped.filename().string(), "navigation", "Workspaces"))
      << b.page->evaluate("document.body.innerText");
  EXPECT_TRUE(has_workspace_at(b.f, dropped));
  EXPECT_FALSE(has_workspace_at(b.f, passing));
  if (says_drop) EXPECT_TRUE(b.page->wait_gone("status", kDropHere)) << "still said after the drop";
  for (const auto& e : drags.events()) {
    if (e.value("type", "") == "over") {
      EXPECT_TRUE(e["paths"].is_null()) << e.dump();
    }
  }
}

TEST(WindowDragDrop, AFolderPassingOverIsNotAddedAndOneReleasedOverTheWindowIs) {
  DragBench b;
  ASSERT_TRUE(b.ready());
  auto page_at = b.f.program->shell().webview_position("main");
  ASSERT_TRUE(page_at);
  const int x = b.window_at.first + 640, y = b.window_at.second + 420;
  // Physical pixels inside the window's own page (the screen's scale is 1).
  ASSERT_NO_FATAL_FAILURE(pass_over_then_drop(
      b, x, y, json{{"x", x - b.window_at.first - page_at->first}, {"y", y - b.window_at.second - page_at->second}},
      nullptr, true));
  b.page->screenshot("dropped");
}

// A browser session of the Browser Dock showing a page of a loopback server.
struct DockPage {
  DragBench& b;
  LoopbackHttpServer server;
  std::string url;
  std::string id;

  explicit DockPage(DragBench& bench) : b(bench) {
    server.route("/page", {.body = "<!doctype html><title>Docked</title><body style='background:#8cf'>docked</body>"});
    url = server.url("/page");
    json session = b.f.page_call("create_browser_agent_session",
                                 {{"request", {{"workspaceId", "w1"}, {"url", url}, {"ownerSurface", "dock"}}}});
    id = session.value("browserSessionId", "");
    EXPECT_FALSE(id.empty()) << session.dump();
  }
  json session() {
    json list = b.f.page_call("list_browser_agent_sessions", {{"workspaceId", "w1"}});
    return list.empty() ? json() : list[0];
  }
  // The page shows in `label` and the session says it is ready.
  ::testing::AssertionResult shown(const std::string& label) {
    auto& shell = b.f.program->shell();
    if (!pump_until([&] { return shell.run_foreign_script(label, "return document.title;").value_or("") == "Docked"; }))
      return ::testing::AssertionFailure() << "the page never showed in " << label;
    if (!pump_until([&] { return session()["status"] == "ready"; }))
      return ::testing::AssertionFailure() << session().dump();
    return ::testing::AssertionSuccess();
  }
  // A folder dropped for the workbench is not for the page: it shows what it
  // showed, and its session is as it was. After some drops WebKit loads the
  // dropped file in the page, as a link dropped there (not after every one):
  // that load is made here too, as WebKit makes it. A title set by a script
  // sent after it (the page's process takes them in order) is noted after
  // any news of that load (the session's changes are made in order).
  void unchanged(const std::string& label, const std::string& dropped) {
    auto& shell = b.f.program->shell();
    gchar* file_url = g_filename_to_uri(dropped.c_str(), nullptr, nullptr);
    ASSERT_TRUE(file_url);
    EXPECT_TRUE(shell.load_foreign(label, file_url));
    g_free(file_url);
    EXPECT_EQ(shell.run_foreign_script(label, "document.title = 'After the drop'; return location.href;").value_or(""),
              url);
    ASSERT_TRUE(pump_until([&] { return session()["title"] == "After the drop"; })) << session().dump();
    const json now = session();
    EXPECT_EQ(now["status"], "ready") << now.dump();
    EXPECT_EQ(now["url"], url) << now.dump();
    EXPECT_TRUE(now["errorCode"].is_null()) << now.dump();
  }
};

// The same over the Browser Dock's page laid over the window's page: the drop
// is told at its place in the dock's page plus the dock's place in the window.
TEST(WindowDragDrop, AFolderOverTheDockedPageIsAddedOnlyWhenReleasedThere) {
  DragBench b;
  ASSERT_TRUE(b.ready());
  DockPage dock(b);
  b.f.page_call("mount_browser_agent_webview",
                {{"request", {{"browserSessionId", dock.id}, {"bounds", {360, 160, 520, 380}}}}});
  const std::string label = "browser-agent-webview-main";
  ASSERT_TRUE(dock.shown(label));
  auto dock_at = b.f.program->shell().webview_position(label);
  ASSERT_TRUE(dock_at);
  const int inside_x = 200, inside_y = 150;
  const int x = b.window_at.first + dock_at->first + inside_x, y = b.window_at.second + dock_at->second + inside_y;
  std::string dropped;
  ASSERT_NO_FATAL_FAILURE(pass_over_then_drop(
      b, x, y, json{{"x", inside_x + dock_at->first}, {"y", inside_y + dock_at->second}}, &dropped));
  dock.unchanged(label, dropped);
  b.page->screenshot("dropped-on-docked-page");
}

// And over the Browser Dock in a window of its own, above the main window:
// told at its place in that window's page plus the page's place in it.
TEST(WindowDragDrop, AFolderOverTheDockWindowIsAddedOnlyWhenReleasedThere) {
  DragBench b;
  ASSERT_TRUE(b.ready());
  DockPage dock(b);
  b.f.page_call("open_browser_agent_window", {{"browserSessionId", dock.id}, {"locale", "en"}});
  const std::string label = "browser-agent-window";
  ASSERT_TRUE(dock.shown(label));
  auto& shell = b.f.program->shell();
  ASSERT_TRUE(pump_until([&] { return shell.is_visible(label).value_or(false); }));
  auto window_at = shell.outer_position(label);
  auto page_at = shell.webview_position(label);
  ASSERT_TRUE(window_at && page_at);
  // Below the dock's toolbar, on the page.
  const int inside_x = 420, inside_y = 400;
  const int x = window_at->first + page_at->first + inside_x, y = window_at->second + page_at->second + inside_y;
  std::string dropped;
  ASSERT_NO_FATAL_FAILURE(pass_over_then_drop(
      b, x, y, json{{"x", inside_x + page_at->first}, {"y", inside_y + page_at->second}}, &dropped));
  dock.unchanged(label, dropped);
  b.page->screenshot("dropped-on-dock-window");
  PageDriver(b.f, label).screenshot("dock-window-after-drop");
}

}  // namespace
}  // namespace tolvex::testing
