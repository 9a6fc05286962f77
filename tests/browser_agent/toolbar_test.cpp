// The dock window's toolbar: its script, its messages and its actions over a
// recording window system.
#include <gtest/gtest.h>

#include "browser_agent/commands.h"
#include "browser_agent/recording_dock.h"
#include "browser_agent/toolbar.h"
#include "event_sink/recording_emitter.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::browser_agent {
namespace {

using ::tolvex::testing::eventually;
using ::tolvex::testing::json_of;
using ::tolvex::testing::RecordingDock;

TEST(ToolbarTextTest, LocalesFlagsAndScript) {
  // The text is trimmed and its case ignored, so " EN " gives en. Everything else here, from a
  // lone "e" to an absent locale, falls back to zh.
  const std::pair<std::optional<std::string>, std::string> locales[] = {
      {"en-US", "en"}, {" EN ", "en"}, {"fr", "zh"}, {"e", "zh"}, {"", "zh"}, {std::nullopt, "zh"}};
  for (const auto& [in, out] : locales) EXPECT_EQ(toolbar_locale(in), out) << in.value_or("<none>");
  // Only "1" and "true" switch a flag on, whatever the case or outer spaces. Other common
  // spellings such as "yes" and "on" count as off, as does an absent value.
  const std::pair<std::optional<std::string>, bool> flags[] = {
      {" 1 ", true}, {"TRUE", true}, {"true", true}, {"yes", false}, {"on", false}, {"0", false}, {std::nullopt, false}};
  for (const auto& [in, out] : flags) EXPECT_EQ(parse_toolbar_boolean(in), out) << in.value_or("<none>");

  const std::string en = browser_agent_toolbar_script("s\"1", "w", "https://a.test/", std::nullopt, "[]", "en-GB");
  // The quote inside the session id must arrive escaped in the script; left as it is, it would end
  // the string literal early and break the whole script.
  EXPECT_NE(en.find("const sessionId = \"s\\\"1\";"), std::string::npos);
  EXPECT_NE(en.find("brand: \"Browser Dock\""), std::string::npos);
  EXPECT_NE(en.find("const locale = \"en\";"), std::string::npos);
  EXPECT_NE(en.find("mode: \"closed\""), std::string::npos);
  // A locale that is neither English nor Chinese gets the Chinese texts.
  EXPECT_NE(browser_agent_toolbar_script("s", "w", "", "T", "[]", "de").find("\"浏览器 Dock\""), std::string::npos);
}

// Sessions, windows and emitted events are all kept in memory and can be read after each action.
// context takes its copies of state and shell while the members are being initialized, so both
// must stay declared above it. No hand-driven clock is passed in, so tests that depend on an order
// of times shift the stored times themselves.
struct ToolbarTest : ::testing::Test {
  std::shared_ptr<RecordingDock> shell = std::make_shared<RecordingDock>();
  std::shared_ptr<event_sink::RecordingEmitter> emitter = std::make_shared<event_sink::RecordingEmitter>();
  std::shared_ptr<BrowserAgentState> state = std::make_shared<BrowserAgentState>(nullptr, emitter);
  ToolbarContext context{.state = state, .shell = shell, .settings = [] { return BrowserAgentSettings{}; }};
  const std::string window{kDockWindowLabel};

  // The dock window exists from the start, so actions find a window to load into.
  ToolbarTest() { shell->windows.push_back(window); }
  // Puts the session straight into the store without going through a command or binding it to the
  // window; a test that needs it shown binds it itself.
  std::string make(const std::string& workspace, const std::string& url) {
    return state->sessions->create({.workspace_id = workspace, .url = url, .owner_surface = "dock"}, {})
        .value()
        .browser_session_id;
  }
  // Looks the session up anew on each call, so a check made after an action sees what the action
  // stored. The id must exist.
  BrowserSession session(const std::string& id) { return state->sessions->find(id).value(); }
  // Counts the recorded calls for this window and exactly this URL, so a trailing slash matters.
  std::size_t loads(const std::string& url) {
    return shell->calls.count("load " + window + " " + url);
  }
};

TEST_F(ToolbarTest, MessagesActOnlyForTheSessionTheWindowShows) {
  const std::string a = make("w1", "https://a.test/");
  const std::string other = make("w2", "https://b.test/");
  state->renderers.bind(window, a);
  struct Case {
    std::string json;
    bool toolbar;
  };
  // The expected value says whether the message was one for the toolbar, not whether anything was
  // done. "Open" with a capital is an unknown action and still gives true, while JSON without an
  // action and text that is not JSON give false.
  const Case cases[] = {
      {R"({"action":"Open","url":"https://x.test/"})", true},  // unknown action: refused, nothing done
      {R"({"token":"t","session":"s","index":0,"total":1,"payload":""})", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(handle_browser_toolbar_message(context, c.json, a, "w1"), c.toolbar) << c.json;

  // A page naming another session or workspace still acts on the shown one.
  ASSERT_TRUE(handle_browser_toolbar_message(
      context, R"({"action":"attach","sessionId":")" + other + R"(","workspaceId":"w2"})", a, "w1"));
  // To the main window alone, never to every window.
  EXPECT_TRUE(emitter->named("browser-agent://attach-current-context").empty());
  ASSERT_EQ(shell->emitted.size(), 1u);
  EXPECT_EQ(shell->emitted[0].label, "main");
  EXPECT_EQ(shell->emitted[0].event, "browser-agent://attach-current-context");
  // The payload holds a and w1, the values passed by the caller, although the message itself named
  // the other session and w2.
  EXPECT_EQ(shell->emitted[0].payload_json, R"({"browserSessionId":")" + a + R"(","workspaceId":"w1"})");

  // The flag arrives as text, and "0" reads as false, so the shown session is moved and no tab is
  // made. The load may come after the handler has returned, hence the wait.
  ASSERT_TRUE(handle_browser_toolbar_message(context, R"({"action":"open","url":"https://c.test/","newTab":"0"})", a, "w1"));
  ASSERT_TRUE(eventually([&] { return loads("https://c.test/") == 1; }));
  EXPECT_EQ(session(a).normalized_url, "https://c.test/");
  EXPECT_EQ(session(other).normalized_url, "https://b.test/");
  // The refused "Open" from the table came before a load that has now been seen, and it still left
  // no trace.
  EXPECT_EQ(loads("https://x.test/"), 0u);

  // Another workspace's tab is not activated from here.
  ASSERT_TRUE(handle_browser_toolbar_message(
      context, R"({"action":"activate","targetSessionId":")" + other + R"("})", a, "w1"));
  // A load that must not happen cannot be waited for. Another open is sent after the refused
  // activation and awaited, and only then is the absence of b.test checked.
  ASSERT_TRUE(handle_browser_toolbar_message(context, R"({"action":"open","url":"https://d.test/"})", a, "w1"));
  ASSERT_TRUE(eventually([&] { return loads("https://d.test/") == 1; }));
  EXPECT_EQ(loads("https://b.test/"), 0u);
  EXPECT_EQ(state->renderers.shown_by(window), a);
}

TEST_F(ToolbarTest, ThePageGetsTheTabsOfItsWorkspaceWithoutTheOtherTabsAddresses) {
  const std::string a = make("w1", "https://a.test/shown");
  // The query stands for something in another tab's address that the shown page must not receive.
  const std::string b = make("w1", "https://b.test/other?code=1");
  make("w2", "https://c.test/elsewhere");
  // Both tabs can be made within the same millisecond, so b is moved 10 later to fix the order as
  // a, then b.
  state->sessions->modify(b, [](BrowserSession& s) {
    s.title = "Other";
    s.created_at += 10;  // tabs go oldest first
  });
  std::vector<std::string> scripts;
  shell->on_evaluate = [&](const std::string&, const std::string& script) { scripts.push_back(script); };
  inject_browser_agent_toolbar(context, a);
  ASSERT_EQ(scripts.size(), 1u);
  const std::string& script = scripts[0];
  const std::string prefix = "const tabs = ";
  const std::size_t at = script.find(prefix) + prefix.size();
  // A failed find returns npos, and adding the 13 characters of the prefix wraps it round to 12.
  // The check compares with that wrapped value, since at itself would never equal npos.
  ASSERT_NE(at, std::string::npos + prefix.size());
  // The list is cut out between the prefix and the next ";\n" and compared as parsed JSON. The
  // shown tab keeps its address, the other tab of w1 has an empty one, and the tab of w2 is not in
  // the list.
  EXPECT_EQ(json_of(script.substr(at, script.find(";\n", at) - at)),
            json_of(R"([{"browserSessionId":")" + a + R"(","title":"","url":"https://a.test/shown","status":"loading"},)"
                    R"({"browserSessionId":")" + b + R"(","title":"Other","url":"","status":"loading"}])"));
  // The whole script is searched, not just the list, so an address placed anywhere else in it
  // would be found too.
  for (const char* host : {"b.test", "c.test"}) EXPECT_EQ(script.find(host), std::string::npos) << host;
}

TEST_F(ToolbarTest, OpenMakesTabsOrMovesTheShownOneAndRefusesWhatThePolicyRefuses) {
  const std::string a = make("w1", "https://a.test/");
  state->renderers.bind(window, a);

  // The last argument asks for a new tab. A refused URL marks the shown session as blocked but
  // leaves its address alone and loads nothing.
  open_browser_toolbar_url(context, "http://10.0.0.1/", a, "w1", false);
  ASSERT_TRUE(eventually([&] { return session(a).status == BrowserSessionStatus::Blocked; }));
  EXPECT_EQ(session(a).normalized_url, "https://a.test/");
  EXPECT_EQ(loads("http://10.0.0.1/"), 0u);

  // With the flag set, a second session appears in the same workspace and the window is bound to
  // it, while a remains in the store.
  open_browser_toolbar_url(context, "https://n.test/", a, "w1", true);
  auto listed = state->sessions->list("w1");
  ASSERT_EQ(listed.size(), 2u);
  const auto made = state->renderers.shown_by(window).value();
  EXPECT_NE(made, a);
  // The new tab's label is built from the window's own label as its surface.
  EXPECT_EQ(session(made).label, "Browser Agent · browser-agent-window");
  EXPECT_EQ(loads("https://n.test/"), 1u);

  // An open for a closed session goes to the most recently activated open one.
  close_browser_toolbar_session(context, a, "w1");
  open_browser_toolbar_url(context, "https://m.test/", a, "w1", false);
  // The open named a, but a closed session is not brought back; the address went to the tab made
  // above.
  EXPECT_EQ(session(a).status, BrowserSessionStatus::Closed);
  EXPECT_EQ(session(made).normalized_url, "https://m.test/");
}

TEST_F(ToolbarTest, ClosingActivatesTheLastActivatedTabAndTheLastOneClosesTheWindow) {
  const std::string a = make("w1", "https://a.test/");
  const std::string b = make("w1", "https://b.test/");
  const std::string c = make("w1", "https://c.test/");
  // b gets the latest activation time, so it is the one to follow a. Without the shift the three
  // times could be equal and the choice would be open.
  state->sessions->modify(b, [](BrowserSession& s) { s.last_activated_at += 10; });
  state->renderers.bind(window, a);

  close_browser_toolbar_session(context, a, "w2");  // another workspace's window: nothing
  EXPECT_NE(session(a).status, BrowserSessionStatus::Closed);

  close_browser_toolbar_session(context, a, "w1");
  EXPECT_EQ(session(a).status, BrowserSessionStatus::Closed);
  EXPECT_TRUE(session(a).closed_at.has_value());
  EXPECT_EQ(state->renderers.shown_by(window), b);
  EXPECT_EQ(loads("https://b.test/"), 1u);

  activate_browser_toolbar_session(context, a, "w1");  // closed: nothing
  EXPECT_EQ(state->renderers.shown_by(window), b);

  // With a and b closed, c is the only open tab left in w1, so the window moves to it.
  close_browser_toolbar_session(context, b, "w1");
  EXPECT_EQ(state->renderers.shown_by(window), c);
  // No open tab remains after this, so the window itself is closed, and the count checks that it
  // happens exactly once.
  close_browser_toolbar_session(context, c, "w1");
  EXPECT_FALSE(shell->has_window(window));
  EXPECT_EQ(shell->calls.count("close " + window), 1);
}

}  // namespace
}  // namespace tolvex::browser_agent
