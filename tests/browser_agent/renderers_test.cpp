/*
 * Checks how a script finds the renderer that shows a session, how bindings are dropped and how
 * text is quoted for a script. `RendererBindings` maps a renderer's label to a session, and the
 * shell knows which windows and webviews exist; a script runs only where both agree. The recording
 * shell logs each evaluation, which lets the tests see where a script went.
 */
#include <gtest/gtest.h>

#include <set>

#include "browser_agent/platform.h"
#include "browser_agent/recording_dock.h"
#include "browser_agent/renderers.h"

namespace tolvex::browser_agent {
namespace {

struct Dock {
  ::tolvex::testing::RecordingDock shell;
  // Keeps the log entries that begin with the five characters `eval ` and strips them, so `eval
  // browser-agent-window` becomes `browser-agent-window`.
  std::vector<std::string> evaluated() const {
    std::vector<std::string> out;
    for (const auto& c : shell.calls.snapshot())
      if (c.starts_with("eval ")) out.push_back(c.substr(5));
    return out;
  }
};

TEST(BrowserRendererTest, ScriptsReachOnlyTheRendererShowingTheSession) {
  const std::string window(kDockWindowLabel), webview(kDockWebviewLabel);
  struct Case {
    const char* name;
    // What exists and what is bound are set apart, so a row can have a binding whose window is
    // gone. Such a session is not found, and the script does not go to the webview, which shows
    // another session.
    std::set<std::string> windows, webviews;
    std::optional<std::string> window_shows, webview_shows;
    std::string session;
    std::optional<std::string> target;  // none: not found
  };
  const Case cases[] = {
      {"window shows it", {window}, {webview}, "a", "b", "a", window},
      {"webview shows it", {window}, {webview}, "a", "b", "b", webview},
      {"neither shows it", {window}, {webview}, "a", "b", "c", std::nullopt},
      {"window gone", {}, {webview}, "a", "b", "a", std::nullopt},
      {"both show it, window first", {window}, {webview}, "a", "a", "a", window},
      {"nothing bound", {window}, {webview}, std::nullopt, std::nullopt, "a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dock dock;
    dock.shell.windows.assign(c.windows.begin(), c.windows.end());
    dock.shell.webviews = c.webviews;
    RendererBindings bindings;
    if (c.window_shows) bindings.bind(window, *c.window_shows);
    if (c.webview_shows) bindings.bind(webview, *c.webview_shows);
    auto status = eval_browser_renderer_script(dock.shell, bindings, c.session, "1");
    if (c.target) {
      ASSERT_TRUE(status) << status.error();
      // Comparing the full list also proves that the script ran once when both renderers show the
      // session.
      EXPECT_EQ(dock.evaluated(), std::vector<std::string>{*c.target});
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(std::string(status.error()), "Browser Agent renderer not found: " + c.session);
      EXPECT_TRUE(dock.evaluated().empty());
    }
  }
}

TEST(BrowserRendererTest, ReleaseForgetsOnlyTheSessionsRenderers) {
  RendererBindings bindings;
  bindings.bind(kDockWindowLabel, "a");
  bindings.bind(kDockWebviewLabel, "b");
  EXPECT_TRUE(bindings.release("c").empty());
  // Release returns the labels it dropped, so a caller can tell which renderers showed the
  // session. A session bound nowhere gives an empty list.
  EXPECT_EQ(bindings.release("a"), std::vector<std::string>{std::string(kDockWindowLabel)});
  EXPECT_FALSE(bindings.shown_by(kDockWindowLabel));
  EXPECT_EQ(bindings.shown_by(kDockWebviewLabel), "b");
}

TEST(BrowserRendererTest, EscapesTextAsAStringLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {std::string("\"\\\n\x01", 4), R"("\"\\\n\u0001")"},
      {std::string("\b\t\f\r\x1f", 5), R"("\b\t\f\r\u001f")"},
      {"\xC3\xA9/\x7f\xE2\x80\xA8", "\"\xC3\xA9/\x7f\xE2\x80\xA8\""},
      {"</script>", R"("</script>")"},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(escape_js_string(text), literal);
}

}  // namespace
}  // namespace tolvex::browser_agent
