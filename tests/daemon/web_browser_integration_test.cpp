// A real browser against the real tolvex_daemon's web service: the login
// page, the embedded front end with the bridge script in place of the desktop
// shell, a daemon method called from the page, the daemon's events reaching
// the page's listeners, the opener's schemes, and access ending with a stop.
#include <gtest/gtest.h>

#include "daemon/web_test_support.h"
#include "support/fake_bin.h"
#include "support/headless_browser.h"
#include "support/peers.h"
#include "support/temp_dir.h"

namespace tolvex::daemon::web_browser_tests {
namespace {

using tolvex::testing::HeadlessBrowser;
using tolvex::testing::json_text;
using web_tests::WebDaemon;

const std::string kToken = "browser-web-token-0123456789";

// Run before the page's own scripts: keeps what the page's sockets receive
// and what it asks window.open for, so the test can see both.
constexpr const char* kRecorder = R"JS((function () {
  window.__opened = [];
  window.open = function (url, target, features) {
    window.__opened.push([String(url), String(target), String(features)]);
    return null;
  };
  var Native = window.WebSocket;
  window.__socketMessages = [];
  window.__socketsClosed = 0;
  function Recording(url, protocols) {
    var ws = protocols === undefined ? new Native(url) : new Native(url, protocols);
    ws.addEventListener('message', function (m) { window.__socketMessages.push(String(m.data)); });
    ws.addEventListener('close', function () { window.__socketsClosed++; });
    return ws;
  }
  Recording.prototype = Native.prototype;
  ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'].forEach(function (k) { Recording[k] = Native[k]; });
  window.WebSocket = Recording;
})();)JS";

// The outcome of an invoke from the page, as text: "ok: <answer>" or "failed: <reason>".
std::string invoke(HeadlessBrowser& browser, const std::string& command, const std::string& args = "{}") {
  auto outcome = browser.evaluate("window.__TOLVEX_IPC__.invoke(" + json_text(nlohmann::json(command)) + ", " + args +
                                  ").then(function (a) { return 'ok: ' + JSON.stringify(a); },"
                                  " function (e) { return 'failed: ' + String(e); })");
  if (!outcome) return "no outcome: " + outcome.error();
  return outcome->is_string() ? outcome->get<std::string>() : json_text(*outcome);
}

std::string text_of(HeadlessBrowser& browser, const std::string& expression) {
  auto value = browser.evaluate(expression);
  if (!value) return "no value: " + value.error();
  return value->is_string() ? value->get<std::string>() : json_text(*value);
}

// npm as the daemon's installer sees it: every install succeeds, so a run
// reports its progress to every control connection.
constexpr const char* kFakeNpm = R"sh(
case "$1" in
  --version) echo 10.2.0 ;;
  config) echo "$FAKE_NPM_PREFIX" ;;
  install) echo "added 1 package" ;;
esac
)sh";

TEST(WebServiceBrowser, LogsInUsesTheDaemonAndLosesAccessWithAStop) {
  std::string why;
  auto browser = HeadlessBrowser::start(&why);
  ASSERT_TRUE(browser) << why;

  tolvex::testing::TempHome home;
  tolvex::testing::FakeBin bin;
  bin.add("node", "echo v20.11.0");
  bin.add("npm", kFakeNpm);
  ::tolvex::testing::write_login_profile(home.home(), {bin.dir()});
  auto daemon = WebDaemon::start(
      {.data_dir = home.root() / "daemon-data",
       .extra_env = {"FAKE_NPM_PREFIX=" + home.root().string(), "HOME=" + home.home().string(),
                     "CODEX_HOME=" + (home.root() / "codex").string(),
                     "NPM_CONFIG_PREFIX=" + (home.root() / "npm-prefix").string(), "npm_config_offline=true"}});
  ASSERT_TRUE(daemon);
  auto started = daemon->call("start_web_server", R"({"port":0,"token":")" + kToken + "\"}");
  ASSERT_TRUE(started.contains("result")) << json_text(started);
  std::uint16_t port = started["result"].value("webPort", 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(browser->add_init_script(kRecorder));

  // Without a token the front end sends the browser to the login page; a
  // wrong token is refused there, the right one leads to the front end.
  ASSERT_TRUE(browser->navigate(origin + "/app"));
  ASSERT_TRUE(browser->wait_for("location.pathname === '/login' && document.getElementById('connect')"));
  auto log_in = [&](const std::string& token) {
    return browser->evaluate("document.getElementById('token').value = " + json_text(nlohmann::json(token)) +
                             "; document.getElementById('connect').click(); true");
  };
  ASSERT_TRUE(log_in("not-the-token"));
  ASSERT_TRUE(browser->wait_for("document.getElementById('error').textContent !== ''"));
  // In the page's language: the browser's, English or Chinese.
  EXPECT_EQ(text_of(*browser, "document.getElementById('error').textContent"),
            text_of(*browser, "document.documentElement.lang") == "zh-CN"
                ? "Token 无效，请检查后重试。"
                : "The token is not valid. Check it and try again.");
  EXPECT_EQ(text_of(*browser, "location.pathname"), "/login");
  ASSERT_TRUE(log_in(kToken));
  ASSERT_TRUE(browser->wait_for("location.pathname === '/app' && window.__TOLVEX_RENDERER_READY__ === true"));
  EXPECT_EQ(text_of(*browser, "localStorage.getItem('ravik_web_token')"), kToken);
  EXPECT_EQ(text_of(*browser, "window.__RAVIK_WEB_SERVICE__"), "true");
  // The embedded front end, with the script's answers to the shell's plug-ins.
  EXPECT_TRUE(browser->wait_for("document.querySelector('nav[aria-label=\"Workspaces\"]') !== null"));

  // A token handed in the address is stored and leaves the address bar.
  ASSERT_TRUE(browser->evaluate("localStorage.clear(); true"));
  ASSERT_TRUE(browser->navigate(origin + "/app?token=" + kToken + "&tab=git"));
  ASSERT_TRUE(browser->wait_for("window.__TOLVEX_RENDERER_READY__ === true"));
  EXPECT_EQ(text_of(*browser, "location.pathname + location.search"), "/app?tab=git");
  EXPECT_EQ(text_of(*browser, "localStorage.getItem('ravik_web_token')"), kToken);

  // Daemon methods over /api/rpc, answered as the daemon answers them.
  auto path = daemon->call("get_codex_config_path");
  ASSERT_TRUE(path.contains("result")) << json_text(path);
  EXPECT_EQ(invoke(*browser, "get_codex_config_path"), "ok: " + json_text(path["result"]));
  EXPECT_EQ(invoke(*browser, "no_such_method"), "failed: unknown method: no_such_method");

  // The daemon's events reach the page over /ws: the socket's ready message,
  // then an installer run's progress at the page's own listeners, in the
  // order they were added; one removed again hears nothing.
  ASSERT_TRUE(browser->wait_for(
      R"(window.__socketMessages.indexOf('{"method":"web-service-ready","params":{"ok":true}}') >= 0)"));
  ASSERT_TRUE(browser->evaluate(
      "window.__phases = []; window.__after = []; window.__TOLVEX_IPC__.listen('cli-installer-event', function (p) {"
      " window.__phases.push(p.phase); });"
      " window.__TOLVEX_IPC__.listen('cli-installer-event', function () { window.__removed = true; })();"
      " window.__TOLVEX_IPC__.listen('cli-installer-event', function () { window.__after.push(window.__phases.length); });"
      " true"));
  auto run = invoke(*browser, "cli_install_run",
                    R"({"engine":"codex","action":"installLatest","strategy":"npmGlobal","runId":"r1"})");
  EXPECT_NE(run.find(R"("ok":true)"), std::string::npos) << run;
  ASSERT_TRUE(browser->wait_for("window.__phases.indexOf('finished') >= 0"));
  EXPECT_EQ(text_of(*browser, "window.__phases[0]"), "started");
  EXPECT_EQ(text_of(*browser, "String(window.__after[0]) + ' ' + String(window.__removed)"), "1 undefined");

  // The opener opens web and mail addresses only, in a new tab without opener.
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "ftp://example.com/",
                          "not a url", "https://example.com/a", "http://example.com/b", "mailto:a@example.com"})
    EXPECT_EQ(invoke(*browser, "plugin:opener|open_url", R"({"url":)" + json_text(nlohmann::json(url)) + "}"),
              "ok: null")
        << url;
  EXPECT_EQ(text_of(*browser, "JSON.stringify(window.__opened)"),
            R"([["https://example.com/a","_blank","noopener"],["http://example.com/b","_blank","noopener"],)"
            R"(["mailto:a@example.com","_blank","noopener"]])");

  // A stop asked from the page answers, ends the page's socket, and the next
  // call finds nothing to answer it.
  auto stop = invoke(*browser, "stop_web_server");
  EXPECT_NE(stop.find(R"("running":false)"), std::string::npos) << stop;
  EXPECT_TRUE(browser->wait_for("window.__socketsClosed >= 1"));
  EXPECT_TRUE(invoke(*browser, "get_codex_config_path").starts_with("failed: ")) << "no access after the stop";
}

}  // namespace
}  // namespace tolvex::daemon::web_browser_tests
