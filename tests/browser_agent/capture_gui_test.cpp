// Captures of live loopback pages in the real program, through its page.
#include <gtest/gtest.h>

#include <iostream>

#include "browser_agent/capture.h"
#include "browser_agent/renderers.h"
#include "desktop/program_fixture.h"
#include "support/json_text.h"
#include "support/loopback_http.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

const char* const kFormPage = R"(<!doctype html><html lang="en"><head><title>Checkout</title>
<style>html, body { background: #ff0000; }</style></head><body>
<main><h1>Checkout</h1><p>Pay for your order here. This paragraph is long enough to count as the page's main
readable content, and it says nothing secret at all about anyone.</p>
<form aria-label="Pay" method="post" action="/pay">
<label>Name <input name="name" value="Ada"></label>
<label>Password <input type="password" name="pw" value="hunter2-secret"></label>
<label>Key <input name="api_key" value="sk-test-123456"></label>
<label>Card <input name="card" autocomplete="cc-number" value="4111111111111111"></label>
<label>Code <input name="otp" autocomplete="one-time-code" value="907153"></label>
<button type="submit">Pay now</button></form></main></body></html>)";

// 80 links with addresses of 8000 characters and texts of 700, and 12 buttons
// of such texts: whole, the addresses alone would make over 500 chunks; cut
// as the native side cuts them, the page makes about 200. The first link's
// label is cut inside an e-mail address, and a form field's label names a
// secret only past its cut.
std::string long_links_page() {
  std::string page = "<!doctype html><html><head><title>Links</title></head><body>";
  for (int i = 0; i < 80; ++i) {
    std::string text = "link " + std::to_string(i);
    if (i == 0) {
      while (text.size() < 310) text += " w";
      text += " first.last@example.com";  // characters 311 to 332
    }
    while (text.size() < 700) text += " word" + std::to_string(i);
    page += "<p><a href=\"/l/" + std::to_string(i) + "/" + std::string(8000, 'a') + "\">" + text + "</a></p>";
    if (i < 12) page += "<p><button>" + text + "</button></p>";
  }
  std::string label;
  while (label.size() < 400) label += "field ";
  page += "<form><label>" + label + "passwd <input name=\"x\" value=\"kept-out-77\"></label></form>";
  return page + "</body></html>";
}

struct DockBed {
  const std::string kWebview{browser_agent::kDockWebviewLabel};
  ProgramFixture f;
  LoopbackHttpServer server;

  // How many chunks the capture script's facts of the page in this renderer
  // make (the bridge's chunks hold 1600 Base64url characters).
  std::size_t chunks_of(const std::string& label) {
    auto bytes = f.program->shell().run_foreign_script(
        label, "return String(new TextEncoder().encode(JSON.stringify(" +
                   std::string(browser_agent::browser_capture_script()) + ")).length);");
    const std::size_t encoded = (std::stoul(bytes.value_or("0")) * 4 + 2) / 3;
    return (encoded + 1599) / 1600;
  }
  json session_now(const std::string& id) {
    for (const auto& s : f.page_call("list_browser_agent_sessions", {{"workspaceId", "w1"}}))
      if (s["browserSessionId"] == id) return s;
    return json();
  }
  // A session of the page, mounted over the main window, loaded and laid
  // out at its bounds. "ready" is the end of the load; the webview may get
  // its size later on a busy machine, and until then blocks have no width,
  // so a capture would find the page's forms hidden.
  std::string mount(const std::string& url) {
    json session = f.page_call("create_browser_agent_session",
                               {{"request", {{"workspaceId", "w1"}, {"url", url}, {"ownerSurface", "dock"}}}});
    const std::string id = session["browserSessionId"];
    f.page_call("mount_browser_agent_webview", {{"request", {{"browserSessionId", id}, {"bounds", {0, 0, 500, 400}}}}});
    EXPECT_TRUE(pump_until([&] { return session_now(id)["status"] == "ready"; })) << json_text(session_now(id));
    auto viewport = [&] {
      return f.program->shell().run_foreign_script(kWebview, "return innerWidth + 'x' + innerHeight;").value_or("");
    };
    EXPECT_TRUE(pump_until([&] { return viewport() == "500x400"; })) << viewport();
    return id;
  }
};

TEST(BrowserCaptureFromThePage, AFormPageComesBackFreshAndRedacted) {
  DockBed bed;
  ASSERT_TRUE(bed.f.program);
  ASSERT_TRUE(bed.f.wait_for_page());
  bed.server.route("/form", {.body = kFormPage});
  const std::string id = bed.mount(bed.server.url("/form?tab=pay&access_token=tok-abc-987"));

  // On screen the page fills its bounds (500 × 400 below the menu bar) over
  // the main window's own page, which shows beside it.
  auto& shell = bed.f.program->shell();
  ASSERT_TRUE(pump_until([&] { return shell.window_pixel("main", 250, 300).value_or(0) == 0xff0000; }))
      << shell.window_pixel("main", 250, 300).value_or(1);
  EXPECT_NE(shell.window_pixel("main", 700, 300).value_or(0xff0000), 0xff0000u);

  json first;
  for (const char* command :
       {"capture_browser_agent_snapshot", "capture_browser_agent_snapshot_v2", "refresh_browser_agent_snapshot"}) {
    SCOPED_TRACE(command);
    json snap = bed.f.page_call(command, {{"browserSessionId", id}});
    EXPECT_EQ(snap["freshness"], "fresh") << json_text(snap["diagnostics"]);
    EXPECT_EQ(snap["availability"], "available");
    EXPECT_EQ(snap["page"]["pageType"], "form");
    if (first.is_null()) first = snap;
  }
  json page = first["page"];
  ASSERT_EQ(page["forms"].size(), 1u);
  std::map<std::string, bool> sensitive;
  for (const auto& field : page["forms"][0]["fields"]) sensitive[field["label"]] = field["sensitive"];
  EXPECT_EQ(sensitive, (std::map<std::string, bool>{
                           {"Name", false}, {"Password", true}, {"Key", true}, {"Card", true}, {"Code", true}}));
  EXPECT_EQ(page["headings"][0]["text"], "Checkout");
  EXPECT_EQ(page["languageHint"], "en");
  EXPECT_EQ(first["source"]["title"], "Checkout");
  EXPECT_TRUE(first["source"]["workspaceLocalAllowed"]);
  EXPECT_NE(json_text(first["privacy"]["redactedKinds"]).find("hidden_input"), std::string::npos);

  json evidence = bed.f.page_call("list_browser_agent_evidence", {{"workspaceId", "w1"}});
  ASSERT_FALSE(evidence.empty());
  EXPECT_EQ(evidence[0]["title"], "Checkout");
  for (const std::string secret : {"hunter2", "sk-test", "4111111111111111", "907153", "tok-abc"}) {
    EXPECT_EQ(json_text(first).find(secret), std::string::npos) << secret;
    EXPECT_EQ(json_text(evidence).find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(bed.session_now(id)["lastSnapshotId"], evidence[0]["snapshotId"]);

  // The candidates of a snapshot handed back are the snapshot's own.
  json candidates = bed.f.page_call("generate_browser_agent_code_candidates", {{"snapshot", first}});
  EXPECT_EQ(candidates, first["codeCandidates"]);
  EXPECT_EQ(candidates[0]["filePath"], "src/routes/form?tab=pay&access_token=[redacted].tsx");
  std::string refused = bed.f.raw_call("generate_browser_agent_code_candidates", json_text(json{{"snapshot", 1}}));
  EXPECT_NE(refused.find("snapshot"), std::string::npos) << refused;

  // The year 2100: past every record's seven days.
  json cleaned = bed.f.page_call("cleanup_browser_agent_evidence", {{"now", 4102444800000}});
  EXPECT_EQ(cleaned["removedEvidenceIds"].size(), evidence.size());
  EXPECT_TRUE(bed.f.page_call("list_browser_agent_evidence", json::object()).empty());
}

TEST(BrowserCaptureFromThePage, ALargePageArrivesWholeInManyChunks) {
  DockBed bed;
  ASSERT_TRUE(bed.f.program);
  ASSERT_TRUE(bed.f.wait_for_page());
  bed.server.route("/links", {.body = long_links_page()});
  const std::string id = bed.mount(bed.server.url("/links"));
  const std::size_t chunks = bed.chunks_of(bed.kWebview);
  EXPECT_GE(chunks, 195u);
  EXPECT_LE(chunks, browser_agent::kMaxCaptureChunks);
  json snap = bed.f.page_call("capture_browser_agent_snapshot", {{"browserSessionId", id}});
  EXPECT_EQ(snap["availability"], "available") << json_text(snap["diagnostics"]);
  const json& links = snap["page"]["links"];
  ASSERT_EQ(links.size(), 80u);
  const std::string label = links[79]["label"], text = links[79]["text"], href = links[79]["href"];
  EXPECT_TRUE(label.starts_with("link 79 word79")) << label;
  EXPECT_EQ(label.size(), 320u);
  EXPECT_EQ(text.size(), 640u);
  EXPECT_EQ(href, bed.server.url("/l/79/" + std::string(640, 'a')).substr(0, 640));
  // What the cut would have split is still judged whole: the address goes as
  // one word, the field whose label names a secret keeps its value back.
  EXPECT_NE(links[0]["text"].get<std::string>().find(" [redacted-email] "), std::string::npos) << links[0]["text"];
  const json forms = snap["page"]["forms"];
  ASSERT_TRUE(forms.size() == 1 && !forms[0].value("fields", json::array()).empty())
      << json_text(forms) << " in a viewport of " << json_text(snap["viewport"]);
  const json& field = forms[0]["fields"][0];
  EXPECT_TRUE(field["sensitive"]) << json_text(field);
  for (const char* kept_out : {"first", "example.com", "kept-out-77"})
    EXPECT_EQ(json_text(snap).find(kept_out), std::string::npos) << kept_out;
  std::cout << "[chunks] " << chunks << " chunks of facts\n";
}


// Pages whose body only wraps one element beside scripts: their text is still
// what they render, with the wrapper's letter case, without hidden words and
// without the text of scripts that do not show, but with one a style shows.
const char* const kWrappedPage = R"(<!doctype html><html><head><title>Wrapped</title></head><body>
<script>var unused = "script words";</script>
<div id="root" style="text-transform: uppercase"> <div>First part of the page</div>
<div style="visibility: hidden">hidden words</div> <div>last part</div> </div>
<noscript>no script words</noscript></body></html>)";
const char* const kShownScriptPage = R"(<!doctype html><html><head><title>Shown</title>
<style>script.shown { display: block }</style></head><body>
<script class="shown">var shown = 1;</script>
<div id="root"><p>wrapper text</p></div></body></html>)";

TEST(BrowserCaptureFromThePage, AWrappedPageReadsAsItRenders) {
  DockBed bed;
  ASSERT_TRUE(bed.f.program);
  ASSERT_TRUE(bed.f.wait_for_page());
  const struct {
    const char* path;
    const char* page;
    const char* text;
  } cases[] = {
      {"/wrapped", kWrappedPage, "FIRST PART OF THE PAGE LAST PART"},
      {"/shown", kShownScriptPage, "var shown = 1; wrapper text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    bed.server.route(c.path, {.body = c.page});
    const std::string id = bed.mount(bed.server.url(c.path));
    json snap = bed.f.page_call("capture_browser_agent_snapshot", {{"browserSessionId", id}});
    EXPECT_EQ(snap["availability"], "available") << json_text(snap["diagnostics"]);
    EXPECT_EQ(snap["page"]["visibleText"], c.text);
    EXPECT_EQ(snap["page"]["primaryContent"]["source"], "body_fallback");
  }
}

// What the toolbar in the dock window shows, read from the world that drew it.
std::string toolbar_state(desktop::Shell& shell) {
  return shell
      .run_foreign_script("browser-agent-window", R"(
        const hosts = document.querySelectorAll('#tolvex-browser-agent-toolbar');
        const root = hosts.length ? window.__tolvexToolbarRoots.get(hosts[0]) : null;
        return JSON.stringify({hosts: hosts.length, padding: document.body.style.paddingTop,
          tabs: root ? root.querySelectorAll('[data-tab-id]').length : 0,
          brand: root ? root.querySelector('.brand span').textContent : '',
          draft: root ? root.querySelector('[data-url-input]').value : ''});)")
      .value_or("{}");
}

// A page that looks for the toolbar from its own world once it is drawn:
// whether it finds the shadow root, the toolbar's text or buttons, and what a
// click at the toolbar's place or on its host does. A hook on attachShadow
// would see a root made in this world.
const char* const kProbingPage = R"(<!doctype html><title>One</title><body><p>one</p><script>
const made = [];
const attachShadow = Element.prototype.attachShadow;
Element.prototype.attachShadow = function (init) { const root = attachShadow.call(this, init); made.push(root); return root; };
const probe = setInterval(() => {
  const host = document.getElementById('tolvex-browser-agent-toolbar');
  if (!host || document.body.dataset.probe) return;
  clearInterval(probe);
  const text = document.documentElement.innerText + ' ' + host.textContent + ' ' + host.innerHTML;
  const hit = document.elementFromPoint(innerWidth - 60, 30);
  host.click();
  host.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true }));
  if (hit) hit.click();
  document.body.dataset.probe = JSON.stringify({
    shadowRoot: host.shadowRoot === null ? 'null' : 'found', made: made.length,
    text: ['Browser Dock', 'Attach browser context', 'Readable', 'Open'].filter((label) => text.includes(label)),
    buttons: document.querySelectorAll('[data-tab-id], [data-action], [data-url-input], button').length,
    hit: hit === host ? 'host' : hit ? hit.tagName : 'none' });
}, 20);
</script></body>)";

TEST(BrowserCaptureFromThePage, TheDockWindowToolbarSwitchesOpensAndClosesTabs) {
  DockBed bed;
  ASSERT_TRUE(bed.f.program);
  ASSERT_TRUE(bed.f.wait_for_page());
  auto& shell = bed.f.program->shell();
  ASSERT_TRUE(shell.run_script("main", "window.__attached = []; window.__TOLVEX_IPC__.listen("
                                       "'browser-agent://attach-current-context', e => window.__attached.push(e)); return 'ok';"));
  bed.server.route("/one", {.body = kProbingPage});
  bed.server.route("/two", {.body = "<!doctype html><title>Two</title><body><p>two</p></body>"});
  json session = bed.f.page_call("create_browser_agent_session",
                                 {{"request", {{"workspaceId", "w1"}, {"url", bed.server.url("/one")}, {"ownerSurface", "dock"}}}});
  const std::string id = session["browserSessionId"];
  bed.f.page_call("open_browser_agent_window", {{"browserSessionId", id}, {"locale", "en"}});
  ASSERT_TRUE(pump_until([&] { return json_of(toolbar_state(shell))["tabs"] == 1; })) << toolbar_state(shell);
  json state = json_of(toolbar_state(shell));
  EXPECT_EQ(state["hosts"], 1);
  EXPECT_EQ(state["padding"], "126px");
  EXPECT_EQ(state["brand"], "Browser Dock");

  // The page itself finds no way into the toolbar.
  auto probe = [&] {
    return shell.run_foreign_script("browser-agent-window", "return document.body.dataset.probe || '';").value_or("");
  };
  ASSERT_TRUE(pump_until([&] { return !probe().empty(); }));
  EXPECT_EQ(json_of(probe()),
            json({{"shadowRoot", "null"}, {"made", 0}, {"text", json::array()}, {"buttons", 0}, {"hit", "host"}}));

  // Attach names the shown session to the main window: once, so none of the
  // page's clicks before it reached a button.
  ASSERT_TRUE(shell.run_foreign_script("browser-agent-window",
                                       "window.__tolvexToolbarRoots.get(document.getElementById('tolvex-browser-agent-toolbar'))"
                                       ".querySelector('.attach').click(); return 'ok';"));
  auto attached = [&] { return json_of(shell.run_script("main", "return JSON.stringify(window.__attached);").value_or("[]")); };
  ASSERT_TRUE(pump_until([&] { return !attached().empty(); }));
  ASSERT_EQ(attached().size(), 1u);
  EXPECT_NE(json_text(attached()[0]).find(id), std::string::npos) << json_text(attached());
  EXPECT_NE(json_text(attached()[0]).find("w1"), std::string::npos) << json_text(attached());
  json sessions = bed.f.page_call("list_browser_agent_sessions", {{"workspaceId", "w1"}});
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["status"], "ready");
  EXPECT_EQ(sessions[0]["url"], bed.server.url("/one"));

  // "+" then Open with a typed address makes a second session in the window.
  ASSERT_TRUE(shell.run_foreign_script("browser-agent-window", R"(
    const root = window.__tolvexToolbarRoots.get(document.getElementById('tolvex-browser-agent-toolbar'));
    root.querySelector('.plus').click();
    root.querySelector('[data-url-input]').value = ')" + bed.server.url("/two") + R"(';
    root.querySelector('.open').click(); return 'ok';)"));
  ASSERT_TRUE(pump_until([&] {
    return bed.f.page_call("list_browser_agent_sessions", {{"workspaceId", "w1"}}).size() == 2u &&
           shell.run_foreign_script("browser-agent-window", "return document.title;").value_or("") == "Two" &&
           json_of(toolbar_state(shell))["tabs"] == 2;
  })) << toolbar_state(shell);

  // The first session's tab shows it again.
  ASSERT_TRUE(shell.run_foreign_script("browser-agent-window",
                                       "window.__tolvexToolbarRoots.get(document.getElementById('tolvex-browser-agent-toolbar'))"
                                       ".querySelector('[data-tab-id=\"" + id + "\"]').click(); return 'ok';"));
  ASSERT_TRUE(pump_until([&] {
    return shell.run_foreign_script("browser-agent-window", "return document.title;").value_or("") == "One" &&
           json_of(toolbar_state(shell))["tabs"] == 2;
  })) << toolbar_state(shell);

  // A draft typed into the focused field survives the page's title change.
  ASSERT_TRUE(shell.run_foreign_script("browser-agent-window", R"(
    const input = window.__tolvexToolbarRoots.get(document.getElementById('tolvex-browser-agent-toolbar'))
      .querySelector('[data-url-input]');
    input.focus(); input.value = 'typed.example/draft'; document.title = 'One again'; return 'ok';)"));
  ASSERT_TRUE(pump_until([&] {
    return bed.f.page_call("list_browser_agent_sessions", {{"workspaceId", "w1"}}).dump().find("One again") !=
           std::string::npos;
  }));
  EXPECT_EQ(json_of(toolbar_state(shell))["draft"], "typed.example/draft");

  // Closing both tabs from the toolbar closes the window: the first close
  // shows the other tab, whose page then carries one tab.
  const char* const click_close =
      "window.__tolvexToolbarRoots.get(document.getElementById('tolvex-browser-agent-toolbar'))"
      ".querySelector('.close').click();";
  ASSERT_TRUE(shell.eval_foreign("browser-agent-window", click_close));
  ASSERT_TRUE(pump_until([&] {
    return shell.run_foreign_script("browser-agent-window", "return document.title;").value_or("") == "Two" &&
           json_of(toolbar_state(shell))["tabs"] == 1;
  })) << toolbar_state(shell);
  ASSERT_TRUE(shell.eval_foreign("browser-agent-window", click_close));
  EXPECT_TRUE(pump_until([&] { return !shell.has_window("browser-agent-window"); }));
}

TEST(BrowserCaptureFromThePage, FactsThatNeverArriveWholeGiveTheTimedOutDegradedSnapshot) {
  DockBed bed;
  ASSERT_TRUE(bed.f.program);
  ASSERT_TRUE(bed.f.wait_for_page());
  // Far beyond the 256 chunks a capture may take, even with every text cut
  // (each long word kept as far again past its cut): the chunks are dropped,
  // the wait ends, and what came is thrown away.
  std::string page = "<!doctype html><html><head><title>Huge</title></head><body>";
  for (int i = 0; i < 80; ++i) {
    page += "<p><a href=\"/h/" + std::string(8000, 'h') + "\">" + std::string(1400, 't') + "</a></p>";
    page += "<p><button>" + std::string(1400, 'b') + "</button></p>";
  }
  bed.server.route("/huge", {.body = page + "</body></html>"});
  const std::string id = bed.mount(bed.server.url("/huge"));
  const std::size_t chunks = bed.chunks_of(bed.kWebview);
  EXPECT_GT(chunks, browser_agent::kMaxCaptureChunks);
  std::cout << "[chunks] " << chunks << " chunks of facts\n";
  json snap = bed.f.page_call("capture_browser_agent_snapshot", {{"browserSessionId", id}});
  EXPECT_EQ(snap["availability"], "partial");
  EXPECT_EQ(snap["freshness"], "degraded");
  ASSERT_EQ(snap["diagnostics"]["captureWarnings"].size(), 2u);
  EXPECT_EQ(snap["diagnostics"]["captureWarnings"][0]["message"],
            "Read-only WebView DOM transport failed; snapshot contains bounded session facts. Browser Agent read-only "
            "capture timed out.");
  EXPECT_EQ(snap["page"]["visibleText"], "Huge\n" + bed.server.url("/huge"));
}

}  // namespace
}  // namespace tolvex::testing
