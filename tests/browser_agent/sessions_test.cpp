// The session commands through a dispatcher, as the page calls them, over a
// hand-driven clock and a window system that records what it is asked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "browser_agent/commands.h"
#include "browser_agent/platform.h"
#include "command_registry/dispatcher.h"
#include "core/deadline.h"
#include "browser_agent/recording_dock.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "types/app_settings.h"

namespace tolvex::browser_agent {
namespace {

using nlohmann::json;

using ::tolvex::testing::RecordingDock;

// Every test gets its own clock, stores and dispatcher. The settings callback captures this and
// copies app_settings when it is called, so a test can flip a switch after construction and the
// next command sees it. dock and state are shared with the registered commands, which lets a test
// prepare windows beforehand and read calls and bindings afterwards. clock is declared before
// state because state keeps a pointer to it: members are destroyed in reverse order, so the clock
// outlives its user.
struct BrowserSessionCommandsTest : ::testing::Test {
  core::ManualClock clock;
  std::shared_ptr<RecordingDock> dock = std::make_shared<RecordingDock>();
  std::shared_ptr<BrowserAgentState> state = std::make_shared<BrowserAgentState>(&clock);
  types::AppSettings app_settings;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  // The binder collects the commands, the registry takes them over, and the dispatcher then owns
  // the registry, which is moved from and must not be used again here. EXPECT is used because the
  // fatal ASSERT macros return a value and so do not compile in a constructor.
  BrowserSessionCommandsTest() {
    set_now(1'700'000'000'000);
    command_registry::Binder binder;
    EXPECT_TRUE(register_browser_agent(
        binder, {.shell = dock, .settings = [this] { return app_settings; }, .emitter = nullptr, .state = state}));
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    dispatcher = std::make_unique<command_registry::Dispatcher>(
        std::move(registry), command_registry::CommandServices{}, ::tolvex::testing::app_origin_options());
  }

  // Sets an absolute time in milliseconds since the epoch rather than advancing the clock, so each
  // test can compare stored times with the very numbers it set.
  void set_now(std::int64_t ms) {
    clock.set_system(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
  }
  // A refused command records a failure with the command's name and gives back a null value, so
  // the test goes on instead of dereferencing an answer that is not there.
  json ok(const std::string& name, const json& args) {
    auto answer = testing::call_command(*dispatcher, name, args);
    EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
    return answer ? answer->to_value().value() : json();
  }
  // The reverse of ok: an unexpected success records a failure and gives back "". A caller that
  // only compares the result with "" therefore still fails when the command succeeds.
  std::string err(const std::string& name, const json& args) {
    auto answer = testing::call_command(*dispatcher, name, args);
    EXPECT_FALSE(answer) << name << " answered " << (answer ? answer->text() : "");
    return answer ? "" : std::string(answer.error());
  }
  // The fields sit under a "request" key, as the command expects them. The surface ends up in the
  // session's label.
  json create(const std::string& workspace, const std::string& url, const std::string& surface = "dock") {
    return ok("create_browser_agent_session",
              {{"request", {{"workspaceId", workspace}, {"url", url}, {"ownerSurface", surface}}}});
  }
};

TEST_F(BrowserSessionCommandsTest, CreateFillsTheSessionFromTheValidatedUrl) {
  // Both the URL and the surface carry outer spaces, so the checks below show that each is trimmed
  // while the upper-case E of the host is kept.
  json s = create("w1", "  https://Example.com/a?b  ", "  Composer ");
  std::string id = s["browserSessionId"];
  EXPECT_TRUE(id.starts_with("browser-session-"));
  // The prefix has 16 characters, so a whole id has 52.
  EXPECT_EQ(id.size(), std::string("browser-session-").size() + 36);
  EXPECT_EQ(s["label"], "Browser Agent \u00B7 Composer");
  EXPECT_EQ(s["url"], "https://Example.com/a?b");
  EXPECT_EQ(s["normalizedUrl"], "https://Example.com/a?b");
  EXPECT_EQ(s["origin"], "https://Example.com");
  EXPECT_EQ(s["status"], "loading");
  EXPECT_EQ(s["featurePhase"], "read_only_snapshot");
  EXPECT_EQ(s["platformCapability"]["webviewRuntime"], "webkitgtk");
  EXPECT_EQ(s["createdAt"], 1'700'000'000'000u);
  EXPECT_EQ(s["updatedAt"], s["createdAt"]);
  EXPECT_EQ(s["lastActivatedAt"], s["createdAt"]);
  // contains has to come first: operator[] on a non-const json inserts a null for a missing key,
  // so is_null alone would also pass for a key that was left out.
  for (const char* key : {"title", "faviconRef", "linkedThreadId", "lastSnapshotId", "errorCode", "closedAt"})
    EXPECT_TRUE(s.contains(key) && s[key].is_null()) << key;
  // A surface of nothing but spaces drops the separator as well, leaving the bare label.
  EXPECT_EQ(create("w1", "https://a.test", "   ")["label"], "Browser Agent");
  // A loopback address is accepted because the request names a workspace; the next test shows the
  // same host refused when the workspace is blank.
  EXPECT_EQ(create("w1", "http://localhost:5173/")["workspaceId"], "w1");
}

TEST_F(BrowserSessionCommandsTest, CreateRefusesWhatThePolicyOrTheSwitchRefuses) {
  struct Case {
    bool enabled;
    const char* workspace;
    const char* url;
    const char* error;
  };
  // The first row breaks two rules at once, and the answer is the one about the switch, so the
  // switch is looked at before the URL. In the third row a workspace of two spaces counts as none,
  // so localhost is refused. The fourth has a real workspace, which opens loopback but not a
  // private address such as 192.168.0.1.
  const Case cases[] = {
      {false, "w1", "not a url", "Browser Agent is disabled in settings."},
      {true, "w1", "ftp://example.com", "Browser Agent MVP only allows http:// and https:// pages."},
      {true, "  ", "http://localhost/", "Browser Agent MVP blocks localhost and private network targets."},
      {true, "w1", "http://192.168.0.1/", "Browser Agent MVP blocks localhost and private network targets."},
  };
  for (const auto& c : cases) {
    app_settings.browser_agent_enabled = c.enabled;
    json args = {{"request", {{"workspaceId", c.workspace}, {"url", c.url}, {"ownerSurface", "x"}}}};
    EXPECT_EQ(err("create_browser_agent_session", args), c.error) << c.url;
  }
  // The last row left the switch on, and the list is still empty: none of the four refusals stored
  // a session.
  EXPECT_TRUE(ok("list_browser_agent_sessions", json::object()).empty());
  // The array form of the request reads too; a missing field is refused
  // before the command runs.
  app_settings.browser_agent_enabled = true;
  // Three plain strings in braces become a JSON array, not an object, and are read by position as
  // workspaceId, url and ownerSurface. The empty surface is accepted, since only a missing one is
  // refused.
  EXPECT_EQ(ok("create_browser_agent_session", {{"request", {"w2", "https://a.test", ""}}})["workspaceId"], "w2");
  // The message has to name the missing field, so a refusal for some other reason does not pass.
  EXPECT_NE(err("create_browser_agent_session", {{"request", {{"workspaceId", "w"}, {"url", "https://a.test"}}}})
                .find("ownerSurface"),
            std::string::npos);
}

TEST_F(BrowserSessionCommandsTest, ListFiltersByWorkspaceNewestFirst) {
  // The three sessions are made 100 ms apart so that no two share a time and the order has one
  // right answer.
  std::string a = create("w1", "https://a.test")["browserSessionId"];
  set_now(1'700'000'000'100);
  std::string b = create("w2", "https://b.test")["browserSessionId"];
  set_now(1'700'000'000'200);
  std::string c = create("w1", "https://c.test")["browserSessionId"];
  set_now(1'700'000'000'300);
  // Closing moves the update time of the oldest session to +300, ahead of c at +200 and b at +100.
  // Sorting by creation time would give c, b, a instead of the expected a, c, b.
  ok("close_browser_agent_session", {{"browserSessionId", a}});  // now the newest
  auto ids = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s["browserSessionId"]);
    return out;
  };
  EXPECT_EQ(ids(ok("list_browser_agent_sessions", json::object())), (std::vector<std::string>{a, c, b}));
  EXPECT_EQ(ids(ok("list_browser_agent_sessions", {{"workspaceId", "w1"}})), (std::vector<std::string>{a, c}));
  // Workspace ids are matched with their case, and an unknown one gives an empty list, not an
  // error.
  EXPECT_TRUE(ok("list_browser_agent_sessions", {{"workspaceId", "W1"}}).empty());
}

TEST_F(BrowserSessionCommandsTest, UpdateChangesOnlyWhatItCarriesAndNothingOnARefusedUrl) {
  json s = create("w1", "https://a.test/");
  std::string id = s["browserSessionId"];
  set_now(1'700'000'000'500);
  // A request with nothing but the id still counts as a use of the session: both the update and
  // the activation time move, while the creation time and the URL stay.
  json same = ok("update_browser_agent_session", {{"request", {{"browserSessionId", id}}}});
  EXPECT_EQ(same["updatedAt"], 1'700'000'000'500u);
  EXPECT_EQ(same["lastActivatedAt"], 1'700'000'000'500u);
  EXPECT_EQ(same["createdAt"], s["createdAt"]);
  EXPECT_EQ(same["url"], s["url"]);

  // An empty title is a value to store, unlike a title that is left out. Setting the status to
  // closed this way does not fill closedAt, which the close command does.
  json titled = ok("update_browser_agent_session",
                   {{"request", {{"browserSessionId", id}, {"title", ""}, {"status", "closed"}, {"errorCode", "x"}}}});
  EXPECT_EQ(titled["title"], "");
  EXPECT_EQ(titled["status"], "closed");
  EXPECT_TRUE(titled["closedAt"].is_null());

  // A loopback URL needs the request's own workspace; a refusal changes nothing.
  EXPECT_EQ(err("update_browser_agent_session",
                {{"request", {{"browserSessionId", id}, {"url", "http://localhost:3000/"}, {"title", "new"}}}}),
            "Browser Agent MVP blocks localhost and private network targets.");
  // The refused request also carried the title "new". The stored title is still "", so the URL is
  // decided before any field is written.
  EXPECT_EQ(ok("list_browser_agent_sessions", json::object())[0]["title"], "");
  // The workspace in the request only serves the URL check: w9 lets the loopback address through,
  // yet the session stays in w1.
  json moved = ok("update_browser_agent_session",
                  {{"request", {{"browserSessionId", id}, {"workspaceId", "w9"}, {"url", " http://localhost:3000/x "}}}});
  EXPECT_EQ(moved["normalizedUrl"], "http://localhost:3000/x");
  EXPECT_EQ(moved["origin"], "http://localhost:3000");
  EXPECT_EQ(moved["workspaceId"], "w1");

  EXPECT_EQ(err("update_browser_agent_session", {{"request", {{"browserSessionId", "nope"}}}}),
            "Browser session not found: nope");
  // "open" is not a status the command accepts. Comparing with "" is enough, because err gives ""
  // only when the command succeeded.
  EXPECT_NE(err("update_browser_agent_session", {{"request", {{"browserSessionId", id}, {"status", "open"}}}}),
            "");
}

TEST_F(BrowserSessionCommandsTest, CloseTouchesOnlyTheRenderersShowingTheSession) {
  std::string a = create("w1", "https://a.test/")["browserSessionId"];
  std::string b = create("w1", "https://b.test/")["browserSessionId"];
  // The main window is listed too, so a close aimed at the wrong window would show up in the
  // recorded calls.
  dock->windows = {"main", std::string(kDockWindowLabel)};
  dock->webviews = {std::string(kDockWebviewLabel)};
  // The two sessions are shown in different places, a in the dock window and b in the embedded
  // webview, so closing one can be told apart from closing the other.
  state->renderers.bind(kDockWindowLabel, a);
  state->renderers.bind(kDockWebviewLabel, b);

  set_now(1'700'000'001'000);
  json closed = ok("close_browser_agent_session", {{"browserSessionId", a}});
  EXPECT_EQ(closed["status"], "closed");
  EXPECT_EQ(closed["closedAt"], 1'700'000'001'000u);
  EXPECT_EQ(closed["updatedAt"], 1'700'000'001'000u);
  // Closing is not an activation, so this time stays at the moment of creation.
  EXPECT_EQ(closed["lastActivatedAt"], 1'700'000'000'000u);
  EXPECT_EQ(dock->calls, (std::vector<std::string>{"close browser-agent-window"}));
  EXPECT_EQ(state->renderers.shown_by(kDockWebviewLabel), b);

  // Closed again: succeeds, moves the times, touches no window.
  set_now(1'700'000'002'000);
  EXPECT_EQ(ok("close_browser_agent_session", {{"browserSessionId", a}})["closedAt"], 1'700'000'002'000u);
  ok("close_browser_agent_session", {{"browserSessionId", b}});
  // calls keeps growing through the test. The first entry is from the first close of a, and its
  // second close added none. The webview showing b is hidden, whereas the dock window was closed.
  EXPECT_EQ(dock->calls, (std::vector<std::string>{"close browser-agent-window", "hide browser-agent-webview-main"}));
  EXPECT_EQ(err("close_browser_agent_session", {{"browserSessionId", "x"}}), "Browser session not found: x");
}

// Five sessions are set up: one closed at t0, then one closed, one failed, one blocked and one
// still loading, all at t0 plus one minute.
TEST_F(BrowserSessionCommandsTest, CleanupRemovesOnlyFinishedSessionsPastTheAge) {
  const std::int64_t t0 = 1'700'000'000'000;
  std::string old_closed = create("w1", "https://a.test/")["browserSessionId"];
  ok("close_browser_agent_session", {{"browserSessionId", old_closed}});
  set_now(t0 + 60'000);
  std::string edge = create("w1", "https://b.test/")["browserSessionId"];
  ok("close_browser_agent_session", {{"browserSessionId", edge}});
  std::string failed = create("w2", "https://c.test/")["browserSessionId"];
  ok("update_browser_agent_session", {{"request", {{"browserSessionId", failed}, {"status", "failed"}}}});
  std::string blocked = create("w2", "https://d.test/")["browserSessionId"];
  ok("update_browser_agent_session", {{"request", {{"browserSessionId", blocked}, {"status", "blocked"}}}});
  create("w3", "https://e.test/");

  // 31 minutes after the first close, 30 after the second.
  set_now(t0 + 31 * 60'000);
  // With no age given, the session closed 31 minutes ago goes and the one closed exactly 30
  // minutes ago stays. The four retained are that one, the failed, the blocked and the open one.
  json result = ok("cleanup_browser_agent_sessions", json::object());
  EXPECT_EQ(result["removedSessionIds"], json::array({old_closed}));
  EXPECT_EQ(result["retainedSessionCount"], 4);
  // Age 0 removes every finished session from before now, never open ones.
  set_now(t0 + 31 * 60'000 + 1);
  result = ok("cleanup_browser_agent_sessions", {{"maxClosedAgeMs", 0}});
  // The two counts must add up to the four sessions the first call kept.
  EXPECT_EQ(result["removedSessionIds"].size(), 2u);
  EXPECT_EQ(result["retainedSessionCount"], 2);
}

TEST_F(BrowserSessionCommandsTest, SettingsStatusRoutingAndValidationAnswerThePage) {
  // The preference is switched off after the commands were registered, and the answers below
  // follow it, since the settings are read through the callback.
  app_settings.browser_agent_prefer_built_in = false;
  EXPECT_EQ(ok("get_browser_agent_settings", json::object())["preferForAiBrowserOperations"], false);
  EXPECT_EQ(ok("get_browser_agent_status", json::object())["providerPreference"]["fallbackReason"],
            "browser_agent_not_preferred");
  EXPECT_EQ(ok("get_browser_agent_platform_capability", json::object())["platform"], "linux");
  // The preference is still off here, yet the reason given is the user's override, so the override
  // is the one that counts.
  EXPECT_EQ(ok("route_browser_agent_provider", {{"requestedCapability", "navigate"}, {"userOverride", true}})
                ["fallbackReason"],
            "user_override");
  // userOverride has no default: leaving it out is an error that names the field.
  EXPECT_NE(err("route_browser_agent_provider", {{"requestedCapability", "navigate"}}).find("userOverride"),
            std::string::npos);
  // The policy answers even while the agent is off.
  app_settings.browser_agent_enabled = false;
  json verdict = ok("validate_browser_agent_url", {{"url", "http://localhost:1/"}, {"workspaceId", "w"}});
  EXPECT_EQ(verdict["allowed"], true);
  // This flag tells the page that the URL passed only because a workspace was named.
  EXPECT_EQ(verdict["workspaceLocalAllowed"], true);
}

}  // namespace
}  // namespace tolvex::browser_agent
