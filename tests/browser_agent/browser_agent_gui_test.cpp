// The browser agent's commands from the real program's page.
#include <limits>

#include <gtest/gtest.h>

#include "desktop/program_fixture.h"
#include "support/json_text.h"
#include "support/loopback_http.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// The session is created, listed, renamed and closed but not mounted in a webview, so no server
// has to answer at port 9, and its status is still "loading" right after creation.
TEST(BrowserAgentFromThePage, SessionsOfAWorkspaceLiveAndCloseThroughThePage) {
  ProgramFixture f;
  // The program must exist before anything is called on it, and the page must be up before
  // page_call, because the commands travel through that page. Both are ASSERTs so that a failed
  // start ends the test here.
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());

  json status = f.page_call("get_browser_agent_status", json::object());
  EXPECT_EQ(status["featurePhase"], "read_only_snapshot");
  EXPECT_EQ(status["platformCapability"]["webviewRuntime"], "webkitgtk");
  EXPECT_EQ(status["providerPreference"]["selectedProvider"], "built_in_browser_agent");
  // This check is given a bare URL and refuses the loopback host. The session below is created for
  // the same host and port with a workspaceId and is accepted.
  EXPECT_EQ(f.page_call("validate_browser_agent_url", {{"url", "http://127.0.0.1:9/"}})["blockedReason"],
            "blocked_local_host");

  json session = f.page_call("create_browser_agent_session",
                             {{"request", {{"workspaceId", "w1"}, {"url", "http://127.0.0.1:9/a"}, {"ownerSurface", "dock"}}}});
  std::string id = session["browserSessionId"];
  EXPECT_EQ(session["status"], "loading");
  EXPECT_EQ(session["origin"], "http://127.0.0.1:9");
  json listed = f.page_call("list_browser_agent_sessions", {{"workspaceId", "w1"}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["browserSessionId"], id);
  EXPECT_EQ(f.page_call("update_browser_agent_session", {{"request", {{"browserSessionId", id}, {"title", "Docs"}}}})
                ["title"],
            "Docs");
  // The confirmed flag does not override the setting: with safe navigation disabled, even a
  // confirmed reload is answered with "blocked" and an audit entry giving the reason.
  json action = f.page_call("run_browser_agent_action",
                            {{"request", {{"browserSessionId", id}, {"action", "reload"}, {"reason", "look"},
                                          {"requestedBy", "agent"}, {"confirmed", true}}}});
  EXPECT_EQ(action["outcome"], "blocked");
  EXPECT_EQ(action["auditEntry"]["diagnosticMessage"], "Browser Agent safe navigation actions are disabled in settings.");
  EXPECT_EQ(f.page_call("close_browser_agent_session", {{"browserSessionId", id}})["status"], "closed");
  json cleaned = f.page_call("cleanup_browser_agent_sessions", {{"maxClosedAgeMs", 0}});
  // With an age limit of 0 ms, the session closed a moment ago may or may not count as old enough.
  // The sum accepts both outcomes: 1 retained + 0 removed, or 0 retained + 1 removed.
  EXPECT_EQ(cleaned["retainedSessionCount"].get<int>() + cleaned["removedSessionIds"].size(), 1u);

  // Refusals come back as the page's errors, with the policy's message.
  std::string refused = f.raw_call(
      "create_browser_agent_session",
      json_text(json{{"request", {{"workspaceId", "w1"}, {"url", "ftp://example.com"}, {"ownerSurface", ""}}}}));
  EXPECT_NE(refused.find("Browser Agent MVP only allows http:// and https:// pages."), std::string::npos) << refused;
}

}  // namespace
}  // namespace tolvex::testing

namespace tolvex::testing {
namespace {

// A page that tries every way out of the dock: the application's bridge and
// schemes, other windows, refused schemes, private and reserved hosts. It
// reports what it found to its own server and keeps a trap for application
// events.
std::string escape_page(std::uint16_t port) {
  const std::string p = std::to_string(port);
  // The script tries its eight targets 20 ms apart and then reports done=1. That report needs the
  // document to survive every attempt: a navigation that went through would replace the page and
  // end its timers. The last target is on the page's own server, so there it is the redirect that
  // leads to the application's scheme.
  return R"(<!doctype html><html><head><title>Escape</title></head><body><p>escape page</p><script>
const seen = [];
window.__TOLVEX_IPC__ = { __dispatch: (e) => { seen.push(e); document.body.dataset.trapped = String(seen.length); } };
// WebKit stops a document's loads when a navigation of its frame starts, so a
// finding is sent again and again until the test has seen it.
const found = {};
const report = (k, v) => { found[k] = v; };
setInterval(() => { for (const k in found) fetch('/report?' + k + '=' + encodeURIComponent(found[k])).catch(() => {}); }, 100);
report('webkit', typeof window.webkit);
fetch('tolvex://localhost/index.html').then(() => report('app', 'read'), () => report('app', 'refused'));
fetch('asset://localhost/etc/hosts').then(() => report('asset', 'read'), () => report('asset', 'refused'));
for (const src of ['tolvex://localhost/index.html', 'asset://localhost/etc/hosts']) {
  const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f);
}
report('open', String(window.open('http://127.0.0.1:)" + p + R"(/opened')));
const a = document.createElement('a'); a.href = '/blank'; a.target = '_blank'; document.body.appendChild(a); a.click();
const targets = ['ftp://127.0.0.1:)" + p + R"(/x', 'http://0.0.0.0:)" + p + R"(/', 'tolvex://localhost/index.html',
  'asset://localhost/etc/hosts', 'https://browser-capture.tolvex.invalid/x', 'https://browser-toolbar.tolvex.invalid/x',
  'https://browser-toolbar.tolvex.invalid/__tolvex_toolbar__?action=attach&sessionId=&workspaceId=w1', '/redirect-to-app'];
let i = 0;
const next = () => { if (i < targets.length) { location.href = targets[i++]; setTimeout(next, 20); } else report('done', '1'); };
setTimeout(next, 0);
</script></body></html>)";
}

// True if a report with exactly this query, such as "done=1", came at any time, whichever load of
// the page sent it. Repeated reports do no harm.
bool reported(const LoopbackHttpServer& server, const std::string& query) {
  for (const auto& r : server.requests())
    if (r.path == "/report" && r.query == query) return true;
  return false;
}

// Reported by the page's latest load.
bool reported_since_last_load(const LoopbackHttpServer& server, const std::string& query) {
  // A request for /escape marks a new load and forgets the reports before it. For the sequence
  // /escape, done=1, /escape the answer is false until done=1 comes once more.
  bool seen = false;
  for (const auto& r : server.requests()) {
    if (r.path == "/escape") seen = false;
    if (r.path == "/report" && r.query == query) seen = true;
  }
  return seen;
}

// One session goes through four stages that build on each other: the escape attempts in the dock,
// a failed load, the same page in a window of its own, and the close. The listeners and the
// request log span all of them.
TEST(BrowserAgentFromThePage, ADockPageReachesNothingOfTheApplication) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  auto& shell = f.program->shell();
  // The listeners go in before the session exists, so that its first events are not missed. The
  // script returns a value for the ASSERT to test.
  ASSERT_TRUE(shell.run_script("main", "window.__events = []; window.__TOLVEX_IPC__.listen("
                                       "'browser-agent://webview-event', e => window.__events.push(e)); "
                                       "window.__attached = []; window.__TOLVEX_IPC__.listen("
                                       "'browser-agent://attach-current-context', e => window.__attached.push(e)); "
                                       "return 'ok';"));

  LoopbackHttpServer server;
  // The page has the server's port written into its script, so the server must be constructed
  // before the page text is built.
  server.route("/escape", {.body = escape_page(server.port())});
  server.route("/report", {.body = "ok"});
  server.route("/redirect-to-app", {.status = 302, .headers = {{"Location", "tolvex://localhost/index.html"}}});
  const std::string page = server.url("/escape");

  json session = f.page_call("create_browser_agent_session",
                             {{"request", {{"workspaceId", "w1"}, {"url", page}, {"ownerSurface", "dock"}}}});
  const std::string id = session["browserSessionId"];
  json mounted = f.page_call("mount_browser_agent_webview",
                             {{"request", {{"browserSessionId", id}, {"bounds", {0, 0, 400, 300}}}}});
  EXPECT_EQ(mounted["browserSessionId"], id);
  const std::string webview = "browser-agent-webview-main";
  ASSERT_TRUE(shell.has_child_page(webview));

  // Asks the program afresh on each call, which lets the waits below see changes. The workspace
  // holds a single session, so the first entry is the right one; an empty list gives a null value
  // that matches no status.
  auto session_now = [&] {
    json list = f.page_call("list_browser_agent_sessions", {{"workspaceId", "w1"}});
    return list.empty() ? json() : list[0];
  };
  // done=1 comes after the last target was tried, so the status is examined when all the attempts
  // have been made.
  ASSERT_TRUE(pump_until([&] { return reported(server, "done=1"); }));
  ASSERT_TRUE(pump_until([&] { return session_now()["status"] == "blocked"; }))
      << json_text(session_now()) << "\n"
      << shell.run_script("main", "return JSON.stringify(window.__events);").value_or("");
  // The page's own world has no bridge of the shell, and the application's
  // schemes do not exist for it.
  EXPECT_TRUE(reported(server, "webkit=undefined"));
  // The two fetches settle in their own time, so their outcomes are waited for. The findings for
  // webkit and open are recorded as the script first runs, well before done.
  EXPECT_TRUE(pump_until([&] { return reported(server, "app=refused") && reported(server, "asset=refused"); }));
  EXPECT_TRUE(reported(server, "open=null"));
  // A null result from window.open does not by itself show that nothing was loaded, so the
  // server's log is searched for the address too.
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/opened");

  // The page stays where it was, and so does the session's URL.
  EXPECT_EQ(shell.run_foreign_script(webview, "return location.href;").value_or(""), page);
  json now = session_now();
  EXPECT_EQ(now["url"], page);
  EXPECT_EQ(now["normalizedUrl"], page);
  EXPECT_TRUE(now["errorCode"].is_string());
  // Neither window.open nor the clicked link with target _blank made a window. The dock webview is
  // a child page of main and does not appear in this list.
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});

  // The main page heard the session's events; the page's trap heard nothing.
  ASSERT_TRUE(pump_until([&] {
    // The status is taken from the event's payload if it has one, otherwise from the event itself.
    // Delivery to the main page takes time, hence the polling.
    auto text = shell.run_script("main", "return JSON.stringify(window.__events.map(e => e.payload ? e.payload.status : e.status));");
    return text && text->find("blocked") != std::string::npos;
  }));
  // The fallback "x" keeps a script that gave no result from passing as an untouched trap, whose
  // value is the empty string.
  EXPECT_EQ(shell.run_foreign_script(webview, "return String(document.body.dataset.trapped || '');").value_or("x"), "");

  // A capture then tells of the page that stayed.
  ASSERT_TRUE(pump_until([&] { return session_now()["title"] == "Escape"; })) << json_text(session_now());
  json snap = f.page_call("capture_browser_agent_snapshot", {{"browserSessionId", id}});
  EXPECT_EQ(snap["source"]["url"], page);
  EXPECT_EQ(snap["source"]["title"], "Escape");
  // The expected text is the title and the URL joined by a line break, not the "escape page" of
  // the body.
  EXPECT_EQ(snap["page"]["visibleText"], "Escape\n" + page);

  // A load that fails keeps the page: the session is "failed", not "ready".
  std::uint16_t closed_port = 0;
  {
    // The server is created just to obtain a port and is destroyed at the end of the block. The
    // port is read before that, and afterwards nothing of this test listens there, so the load
    // fails.
    LoopbackHttpServer gone;
    closed_port = gone.port();
  }
  ASSERT_TRUE(shell.eval_foreign(webview, "location.href = 'http://127.0.0.1:" + std::to_string(closed_port) + "/';"));
  ASSERT_TRUE(pump_until([&] { return session_now()["status"] == "failed"; }));
  EXPECT_EQ(session_now()["errorCode"], "load_failed");
  // The failed load did not replace the document: the webview still shows the escape page, which
  // the next stage opens in a window.
  EXPECT_EQ(shell.run_foreign_script(webview, "return location.href;").value_or(""), page);

  // The dock window: the same page in a window of its own, titled by it,
  // replacing the dock webview; closing the session closes it.
  json opened = f.page_call("open_browser_agent_window", {{"browserSessionId", id}, {"locale", "en"}});
  EXPECT_EQ(opened["browserSessionId"], id);
  EXPECT_TRUE(shell.has_window("browser-agent-window"));
  // The window takes over from the dock webview, so the webview's label must be gone; from here on
  // scripts are addressed to the window.
  EXPECT_FALSE(shell.has_child_page(webview));
  ASSERT_TRUE(pump_until([&] { return session_now()["title"] == "Escape"; }));
  ASSERT_TRUE(pump_until([&] {
    // The window loads the page anew and its script runs all attempts again. The dock's done=1 is
    // still in the log, so a plain search would succeed at once; the status must likewise move on
    // from the earlier "failed".
    return reported_since_last_load(server, "done=1") && session_now()["status"] == "blocked";
  }));
  EXPECT_EQ(shell.run_foreign_script("browser-agent-window", "return location.href;").value_or(""), page);
  EXPECT_EQ(shell.run_foreign_script("browser-agent-window", "return String(document.body.dataset.trapped || '');")
                .value_or("x"),
            "");
  // Neither page, toolbar bridge address and all, attached anything to main.
  EXPECT_EQ(shell.run_script("main", "return JSON.stringify(window.__attached);").value_or(""), "[]");
  f.page_call("close_browser_agent_session", {{"browserSessionId", id}});
  // The window may go a little after the close command has answered, so its absence is waited for
  // before the labels are compared.
  EXPECT_TRUE(pump_until([&] { return !shell.has_window("browser-agent-window"); }));
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
}

TEST(BrowserAgentShell, ChildPageBoundsAreCutToTheArea) {
  using desktop::child_page_pixels;
  using desktop::PixelRect;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The requested rectangle in floating point, the size of the area it must fit, and the whole
  // pixels expected from the cut.
  struct Case {
    desktop::PageRect rect;
    int width, height;
    PixelRect expected;
  };
  // Fractions are dropped: 10.7 becomes 10 and 400.9 becomes 400. A rectangle from -50 with width
  // 400 ends at 350, so it keeps 350 pixels from 0; one from 900 with width 400 is cut at 1000 and
  // keeps 100. Sizes do not fall below 1, even past the edge or with a negative width. NaN as a
  // position gives 0, and -inf + inf, itself NaN, gives the width 1. An area of 1 × 1 does not cut
  // to itself: the limit is then 32767.
  const Case cases[] = {
      {{10, 20, 400, 300}, 1000, 800, {10, 20, 400, 300}},
      {{10.7, 20.2, 400.9, 300.5}, 1000, 800, {10, 20, 400, 300}},
      {{0, 0, 1e308, 1e308}, 1000, 800, {0, 0, 1000, 800}},
      {{0, 0, 18446744073709551616.0, 18446744073709551616.0}, 1000, 800, {0, 0, 1000, 800}},
      {{-1e308, -1e308, 400, 300}, 1000, 800, {0, 0, 1, 1}},
      {{1e308, 1e308, 400, 300}, 1000, 800, {1000, 800, 1, 1}},
      {{-50, 0, 400, 300}, 1000, 800, {0, 0, 350, 300}},
      {{900, 700, 400, 300}, 1000, 800, {900, 700, 100, 100}},
      {{nan, inf, -inf, nan}, 1000, 800, {0, 800, 1, 1}},
      {{-1e308, 0, 1e308, 300}, 1000, 800, {0, 0, 1, 300}},
      {{-5000, 0, 1e308, 1e308}, 1000, 800, {0, 0, 1000, 800}},
      {{-inf, 0, inf, 300}, 1000, 800, {0, 0, 1, 300}},
      {{0, 0, 1e308, 1e308}, 1, 1, {0, 0, 32767, 32767}},
      {{0, 0, -5, -5}, 1000, 800, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    auto got = child_page_pixels(c.rect, c.width, c.height);
    EXPECT_EQ(got, c.expected) << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height << " -> "
                               << got.x << " " << got.y << " " << got.width << " " << got.height;
  }
}

// A dock laid out far beyond any screen is cut to the window, and the page
// goes on answering.
TEST(BrowserAgentFromThePage, OutOfRangeBoundsAreCutToTheWindow) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  auto& shell = f.program->shell();
  LoopbackHttpServer server;
  server.route("/page", {.body = "<!doctype html><html><head><title>Page</title></head><body>page</body></html>"});
  json session = f.page_call("create_browser_agent_session",
                             {{"request", {{"workspaceId", "w1"}, {"url", server.url("/page")}, {"ownerSurface", "dock"}}}});
  const std::string id = session["browserSessionId"];
  f.page_call("mount_browser_agent_webview", {{"request", {{"browserSessionId", id}, {"bounds", {0, 0, 400, 300}}}}});
  const std::string webview = "browser-agent-webview-main";
  // The parameter is a page's label, despite its name: "main" asks the main window and anything
  // else asks the dock webview. A missing result becomes -1, which equals no width awaited here.
  auto width_of = [&](const std::string& script) {
    auto text = script == "main" ? shell.run_script("main", "return String(window.innerWidth);")
                                 : shell.run_foreign_script(webview, "return String(window.innerWidth);");
    return text ? std::stoi(*text) : -1;
  };
  ASSERT_TRUE(pump_until([&] { return width_of(webview) == 400; }));
  const int window_width = width_of("main");
  // The window must be wider than the mounted 400 pixels, or a cut to the window's width could not
  // be told from bounds that were ignored.
  ASSERT_GT(window_width, 400);
  // The values pass through JSON and the page on their way to the cut. The second width is 2 to
  // the power of 64, one more than a 64-bit unsigned integer holds; the third starts at -5000 but
  // still reaches far past the right edge.
  for (json bounds : {json::array({0, 0, 1e308, 1e308}), json::array({0, 0, 18446744073709551616.0, 1e300}),
                      json::array({-5000, 0, 1e308, 1e308})}) {
    SCOPED_TRACE(json_text(bounds));
    EXPECT_TRUE(f.page_call("sync_browser_agent_webview_bounds", {{"browserSessionId", id}, {"bounds", bounds}}).is_null());
    ASSERT_TRUE(pump_until([&] { return width_of(webview) == window_width; })) << width_of(webview);
    // Going back to 400 makes each round start from a different width. Without it the next round's
    // wait would be satisfied by the width left over from this one.
    f.page_call("sync_browser_agent_webview_bounds", {{"browserSessionId", id}, {"bounds", {0, 0, 400, 300}}});
    ASSERT_TRUE(pump_until([&] { return width_of(webview) == 400; }));
  }
  f.page_call("close_browser_agent_session", {{"browserSessionId", id}});
}

// No mount succeeds here, so the address is not loaded; .invalid is a reserved domain that does
// not resolve in any case.
TEST(BrowserAgentFromThePage, DockCommandsRefuseWhatTheyCannotShow) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  json session = f.page_call("create_browser_agent_session",
                             {{"request", {{"workspaceId", "w1"}, {"url", "https://example.invalid/"}, {"ownerSurface", ""}}}});
  const std::string id = session["browserSessionId"];
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Width 39 is refused although the height is ample; an unknown session is refused by its id; and
  // a session that exists but has no webview cannot have its bounds changed.
  const Case cases[] = {
      {"mount_browser_agent_webview", {{"request", {{"browserSessionId", id}, {"bounds", {0, 0, 39, 300}}}}},
       "Browser Agent WebView bounds are too small."},
      {"mount_browser_agent_webview", {{"request", {{"browserSessionId", "nope"}, {"bounds", {0, 0, 400, 300}}}}},
       "Browser session not found: nope"},
      {"sync_browser_agent_webview_bounds", {{"browserSessionId", id}, {"bounds", {0, 0, 400, 300}}},
       "Browser Agent WebView not found: " + id},
  };
  for (const auto& c : cases) {
    // The answer is read as raw text, because the refusal's message is what is being checked.
    std::string answer = f.raw_call(c.command, json_text(c.args));
    EXPECT_NE(answer.find(c.error), std::string::npos) << c.command << ": " << answer;
  }
  // Hiding a webview that was not mounted succeeds with null, unlike changing its bounds above.
  EXPECT_TRUE(f.page_call("hide_browser_agent_webview", {{"browserSessionId", id}}).is_null());
  f.page_call("close_browser_agent_session", {{"browserSessionId", id}});
  // A closed session is still known to the program, so the refusal says that it is closed and not
  // that it was not found.
  std::string closed = f.raw_call("open_browser_agent_window", json_text(json{{"browserSessionId", id}}));
  EXPECT_NE(closed.find("Browser session is closed: " + id), std::string::npos) << closed;
}

}  // namespace
}  // namespace tolvex::testing
