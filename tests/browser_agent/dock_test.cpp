// The Browser Dock's commands and renderer hooks over a recording window
// system.
#include <gtest/gtest.h>

#include "browser_agent/commands.h"
#include "browser_agent/dock.h"
#include "browser_agent/recording_dock.h"
#include "support/waits.h"

namespace tolvex::browser_agent {
namespace {

using ::tolvex::testing::RecordingDock;

struct BrowserDockTest : ::testing::Test {
  std::shared_ptr<RecordingDock> shell = std::make_shared<RecordingDock>();
  std::shared_ptr<BrowserAgentState> state = std::make_shared<BrowserAgentState>();
  BrowserAgentSettings settings;
  // The lambda reads the fixture's `settings` at each call, so a test can flip a switch midway and
  // the next command sees it without a new context.
  DockContext dock{.state = state, .shell = shell, .settings = [this] { return settings; }};
  std::string id = state->sessions->create({.workspace_id = "w1", .url = "https://a.test/p", .owner_surface = ""}, {})
                       .value()
                       .browser_session_id;

  BrowserSession session() { return state->sessions->find(id).value(); }
  // Patches are applied away from the calling thread, so a status is polled for; a plain
  // comparison right after a hook or command would race with the patch.
  bool settles(BrowserSessionStatus status) {
    return ::tolvex::testing::eventually([&] { return session().status == status; });
  }
};

TEST_F(BrowserDockTest, MountLaysTheWebviewIntoTheFocusedOrMainWindow) {
  struct Case {
    const char* name;
    std::vector<std::string> windows;
    std::set<std::string> focused;
    // One field holds both outcomes: text that begins with "Main window" is the expected error,
    // and other text is the label of the expected host.
    std::string error_or_host;
  };
  const Case cases[] = {
      {"focused window first", {"main", "settings"}, {"settings"}, "settings"},
      {"about never hosts", {"main", "about"}, {"about"}, "main"},
      {"main when none is focused", {"a", "main"}, {}, "main"},
      {"first eligible without main", {"about", "b"}, {}, "b"},
      {"only ineligible windows", {"about"}, {},
       "Main window not found for Browser Agent WebView. Registered windows: about"},
      {"no windows", {}, {}, "Main window not found for Browser Agent WebView. No webview windows are registered."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell->windows = c.windows;
    shell->focused = c.focused;
    shell->calls.clear();
    auto mounted = mount_browser_agent_webview(dock, {.browser_session_id = id, .bounds = {10, 20, 400, 300}});
    if (c.error_or_host.starts_with("Main window")) {
      ASSERT_FALSE(mounted);
      EXPECT_EQ(std::string(mounted.error()), c.error_or_host);
      continue;
    }
    ASSERT_TRUE(mounted) << mounted.error();
    // Only the last call is compared, because the webview of an earlier row is still registered
    // and its close is logged before the new one is built.
    EXPECT_EQ(shell->calls.back(),
              "webview browser-agent-webview-main in " + c.error_or_host + " https://a.test/p 10,20 400x300");
    // A mount also binds the webview's label to the session, and it is this binding that later
    // tells which session a renderer shows.
    EXPECT_EQ(state->renderers.shown_by(kDockWebviewLabel), id);
  }
  // A second mount replaces the webview.
  shell->windows = {"main"};
  // The last table row left the shell without windows, so `main` has to be back before a mount can
  // succeed.
  ASSERT_TRUE(mount_browser_agent_webview(dock, {.browser_session_id = id, .bounds = {0, 0, 40, 40}}));
  shell->calls.clear();
  ASSERT_TRUE(mount_browser_agent_webview(dock, {.browser_session_id = id, .bounds = {0, 0, 40, 40}}));
  // Comparing the whole log pins the order: the old webview is closed before the new one is
  // created under the same label.
  EXPECT_EQ(shell->calls, (std::vector<std::string>{"close webview browser-agent-webview-main",
                                                    "webview browser-agent-webview-main in main https://a.test/p 0,0 40x40"}));
}

TEST_F(BrowserDockTest, GatesRefuseBeforeAnyRendererIsBuilt) {
  // Folds the result into one string, where an empty string means that the mount succeeded.
  auto mount = [&](const std::string& session, BrowserWebviewBounds bounds) {
    auto r = mount_browser_agent_webview(dock, {.browser_session_id = session, .bounds = bounds});
    return r ? std::string() : std::string(r.error());
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(mount("nope", {0, 0, 400, 300}), "Browser session not found: nope");
  // The limit is 40 and nothing is rounded up, so a width of 39.9 is refused.
  EXPECT_EQ(mount(id, {0, 0, 39.9, 300}), "Browser Agent WebView bounds are too small.");
  // Here the size is fine and only x is not a number, so the position is checked as well and
  // shares the message about size.
  EXPECT_EQ(mount(id, {nan, 0, 400, 300}), "Browser Agent WebView bounds are too small.");
  // A negative position is accepted, and 40 by 40 is the smallest size that passes.
  EXPECT_EQ(mount(id, {-5, -5, 40, 40}), "");
  settings.enabled = false;
  EXPECT_EQ(mount(id, {0, 0, 400, 300}), "Browser Agent is disabled in settings.");
  auto opened = open_browser_agent_window(dock, id, std::nullopt);
  EXPECT_EQ(std::string(opened.error()), "Browser Agent is disabled in settings.");
  // The switch goes back on so that the next refusal can come only from the closed session.
  settings.enabled = true;
  (void)state->sessions->close(id, state->renderers, shell.get());
  // A closed session is still found in the registry, which is why the message differs from the one
  // for an unknown id.
  EXPECT_EQ(mount(id, {0, 0, 400, 300}), "Browser session is closed: " + id);
}

TEST_F(BrowserDockTest, OpeningTheWindowReplacesBothRenderersAndPatchesLoading) {
  // The shell starts with everything an open has to clear away: a window under the current label,
  // one under the legacy label and a mounted webview bound to the session.
  shell->windows = {"main", std::string(kDockWindowLabel), std::string(kLegacyDockWindowLabel)};
  shell->webviews = {std::string(kDockWebviewLabel)};
  state->renderers.bind(kDockWebviewLabel, id);
  auto opened = open_browser_agent_window(dock, id, "en");
  ASSERT_TRUE(opened) << opened.error();
  // The old window goes first because the new one takes over its label. The legacy window is
  // closed only after the new one is open, and focus comes last.
  EXPECT_EQ(shell->calls, (std::vector<std::string>{"destroy browser-agent-window",
                                                    "close webview browser-agent-webview-main",
                                                    "open browser-agent-window https://a.test/p",
                                                    "close browser-agent-dock", "focus browser-agent-window"}));
  EXPECT_EQ(shell->pages.back().title, "Browser Dock");
  // The session moves from one renderer to the other: the window's label is now bound to it and
  // the webview's label is bound to nothing.
  EXPECT_EQ(state->renderers.shown_by(kDockWindowLabel), id);
  EXPECT_FALSE(state->renderers.shown_by(kDockWebviewLabel));
  (void)state->sessions->update({.browser_session_id = id, .status = BrowserSessionStatus::Ready});
  // The session was just set to Ready, so the Loading awaited below must come from this second
  // open and not from the state a session is created in.
  ASSERT_TRUE(open_browser_agent_window(dock, id, std::nullopt));
  EXPECT_TRUE(settles(BrowserSessionStatus::Loading));
}

TEST_F(BrowserDockTest, SyncShowsValidBoundsAndHidesOthers) {
  // Without a webview, a sync is an error that names the session, whereas a hide succeeds and asks
  // nothing of the shell.
  EXPECT_EQ(std::string(sync_browser_agent_webview_bounds(*shell, id, {0, 0, 400, 300}).error()),
            "Browser Agent WebView not found: " + id);
  EXPECT_TRUE(hide_browser_agent_webview(*shell));
  EXPECT_TRUE(shell->calls.empty());
  shell->webviews = {std::string(kDockWebviewLabel)};
  EXPECT_TRUE(sync_browser_agent_webview_bounds(*shell, id, {0, 0, 500, 200}));
  // A height of 39 is under the limit. Sync answers this with success and hides the webview, where
  // a mount would return an error.
  EXPECT_TRUE(sync_browser_agent_webview_bounds(*shell, id, {0, 0, 500, 39}));
  EXPECT_TRUE(hide_browser_agent_webview(*shell));
  // The 500x200 sync gives the bounds and then the show, the 500x39 sync gives a hide without
  // touching the bounds, and the explicit hide gives the last entry.
  EXPECT_EQ(shell->calls,
            (std::vector<std::string>{"bounds browser-agent-webview-main 500x200", "show browser-agent-webview-main",
                                      "hide browser-agent-webview-main", "hide browser-agent-webview-main"}));
}

TEST_F(BrowserDockTest, HooksPatchTheSessionTheRendererShowsNow) {
  const std::string other = state->sessions->create({.workspace_id = "w1", .url = "https://b.test/", .owner_surface = ""}, {})
                                .value()
                                .browser_session_id;
  // The hooks are tied to the window's label and get `id` as their starting session. Binding the
  // label to `other` further down checks that they follow the binding.
  auto hooks = dock_hooks(dock, std::string(kDockWindowLabel), id, "w1");
  struct Nav {
    const char* url;
    bool allowed;
  };
  const Nav navs[] = {
      {"about:blank", true},
      {"about:srcdoc", true},
      {"https://c.test/", true},
      {"http://localhost:3000/", true},  // the held workspace allows loopback
      {"https://browser-capture.tolvex.invalid/x", false},
      {"https://browser-toolbar.tolvex.invalid/x", false},
  };
  // The two refused `tolvex.invalid` hosts leave the status at Loading, unlike the refused `ftp`
  // address below, which blocks the session.
  for (const auto& n : navs) EXPECT_EQ(hooks.navigate(n.url), n.allowed) << n.url;
  EXPECT_EQ(session().status, BrowserSessionStatus::Loading);  // nothing patched yet

  EXPECT_FALSE(hooks.navigate("ftp://c.test/"));
  ASSERT_TRUE(settles(BrowserSessionStatus::Blocked));
  // The session keeps the address of the page it still shows; the refused one is not stored, and
  // neither were the allowed ones tried above.
  EXPECT_EQ(session().url, "https://a.test/p");
  EXPECT_EQ(session().error_code, "blocked_scheme");

  hooks.load(true, "https://a.test/q");
  ASSERT_TRUE(settles(BrowserSessionStatus::Ready));
  EXPECT_EQ(session().url, "https://a.test/q");
  hooks.load_failed("https://gone.test/", "Could not connect");
  ASSERT_TRUE(settles(BrowserSessionStatus::Failed));
  EXPECT_EQ(session().error_code, "load_failed");
  EXPECT_EQ(session().url, "https://a.test/q");

  // A title of blanks only makes the window fall back to its default title.
  hooks.title("   ");
  ASSERT_TRUE(::tolvex::testing::eventually([&] {
    return shell->calls.count("title browser-agent-window Browser Dock") > 0;
  }));
  // The toolbar switched the window to another session: its events go there.
  state->renderers.bind(kDockWindowLabel, other);
  hooks.title("Other");
  ASSERT_TRUE(::tolvex::testing::eventually([&] { return state->sessions->find(other)->title == "Other"; }));
  // The first session has no title at the end: the blank one was not stored, and "Other" went to
  // the session bound to the window now.
  EXPECT_FALSE(session().title);
}

}  // namespace
}  // namespace tolvex::browser_agent
