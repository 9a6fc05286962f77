// The webview shell end to end in this process: pages of the application
// scheme, the command bridge, events, navigation and the window life.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <thread>

#include "core/deadline.h"
#include "core/env.h"
#include "core/log.h"
#include "desktop_app/desktop_program.h"
#include "desktop/shell.h"
#include "support/fake_bin.h"
#include "shell_fixture.h"

// The program's bundle-type marker, as packaging finds and patches it.
struct PatchedBundleMarker {
  const char* text;
  std::size_t length;
};
// C linkage keeps the symbol's name unmangled. This declaration refers to an object defined
// elsewhere, so the struct above must match that definition in field order and types, or the reads
// and the patch below would touch the wrong bytes.
extern "C" const PatchedBundleMarker TOLVEX_BUNDLE_TYPE_MARKER;

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(ShellBridge, PageLoadsWithPolicyAndCommandsRoundTrip) {
  ShellFixture f;
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html?probe=1")));
  auto ready = f.reports.wait("ready:/index.html?probe=1");
  ASSERT_TRUE(ready) << "the page never reached the bridge";
  EXPECT_EQ(*ready, "tolvex://localhost/index.html?probe=1");

  auto csp = f.reports.wait("csp");
  // The wait gives an empty optional when no report comes. The page reports a failure under a
  // separate "csp-error" kind, so the message shows the page's own reason if there is one.
  ASSERT_TRUE(csp) << f.reports.find("csp-error").value_or("no report").dump();
  EXPECT_EQ(*csp, "default-src 'self'; script-src 'self' 'sha256-abc='");

  auto echo = f.reports.wait("echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo, (json{{"x", 1}, {"text", "hé"}}));
  // Lone surrogates arrive as U+FFFD; a pair stays one character.
  auto lone = f.reports.wait("echo-lone");
  ASSERT_TRUE(lone) << f.reports.find("echo-lone-error").value_or("no report").dump();
  // The literal is split after each \xBD because the letters b and c are hex digits: written
  // together they would be read as part of the escape. EF BF BD is U+FFFD in UTF-8, and F0 9F 98
  // 80 is the single four-byte character U+1F600 that the surrogate pair stands for.
  EXPECT_EQ(*lone, (json{{"text", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xF0\x9F\x98\x80"}}));
  // The value_or(nullptr) turns a report that never came into JSON null, which differs from the
  // expected text, so the check fails with a readable message instead of reading an empty
  // optional.
  EXPECT_EQ(f.reports.wait("fail").value_or(nullptr), "it failed");
  EXPECT_EQ(f.reports.wait("missing").value_or(nullptr), "Command no_such_command not found");

  // Every invocation carried its window and origin.
  f.shell->emit_text("ping", R"({"n":7})");
  auto event = f.reports.wait("event:/index.html?probe=1");
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, (json{{"n", 7}}));
}

// The program makes its window before it has started: what the page asks
// meanwhile waits for the program's handler instead of being refused.
TEST(ShellBridge, CommandsOfAPageLoadedWhileTheProgramStartsWaitForItsHandler) {
  ShellFixture f;
  log::CaptureLog log;
  // Holding starts before the window exists, because the page may send its first command as soon
  // as it loads. The log capture is set up earlier for the same reason.
  f.shell->hold_commands();
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html?held=1")));
  // The log line proves that a command has reached the shell. Without waiting for it, the empty
  // report list checked next would also pass for a page that had not spoken yet.
  ASSERT_TRUE(pump_until([&] { return log.contains("[bridge] report from main"); })) << "the page never sent a command";
  EXPECT_EQ(f.reports.size(), 0u) << "a held command was answered";
  // This handler records reports and answers every command, whatever its name, with null. It is
  // set only after the page's first command was held, so the ready report below can arrive only if
  // held commands are handed over once a handler exists.
  f.shell->set_command_handler([&f](command_registry::Invocation inv) {
    if (inv.command == "report") f.reports.add(inv.arguments());
    inv.reply(nullptr);
  });
  EXPECT_EQ(f.reports.wait("ready:/index.html?held=1").value_or(nullptr), "tolvex://localhost/index.html?held=1");
  // Once set, commands go straight to the handler again.
  f.shell->emit_text("ping", R"("after")");
  EXPECT_EQ(f.reports.wait("event:/index.html?held=1").value_or(nullptr), "after");
}

TEST(ShellBridge, EventsReachEveryWindowOrOne) {
  ShellFixture f;
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html?w=main")));
  ASSERT_TRUE(f.shell->create_window(f.window("other", "index.html?w=other")));
  ASSERT_TRUE(f.reports.wait("ready:/index.html?w=main"));
  ASSERT_TRUE(f.reports.wait("ready:/index.html?w=other"));
  f.shell->emit_text_to("other", "ping", R"("only-other")");
  ASSERT_TRUE(f.reports.wait("event:/index.html?w=other"));
  // That nothing arrives can only be shown by waiting. The other window has already received the
  // event by now, and the extra 300 ms give a stray copy time to show up in main.
  pump_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(f.reports.find("event:/index.html?w=main"));
  f.shell->emit_text("ping", R"("all")");
  EXPECT_EQ(f.reports.wait("event:/index.html?w=main").value_or(nullptr), "all");
}

// What a page that heard every "seq" event of a stream reports: 0 to
// `count` - 1, then "end".
json counted_to_end(int count) {
  // For a count of 3 this gives [0, 1, 2, "end"]. The numbers are JSON numbers, not strings,
  // because the payloads are written by std::to_string and parsed by the page.
  json want = json::array();
  for (int n = 0; n < count; ++n) want.push_back(n);
  want.push_back("end");
  return want;
}

// A burst from another thread, events to all windows and to one mixed, a
// payload the page cannot parse among them, and large events no page listens
// to, so the burst takes many runs: each window gets its events whole and in
// the order they were emitted, the bad one alone lost.
TEST(ShellBridge, ABurstOfEventsArrivesWholeAndInOrder) {
  ShellFixture f;
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html?w=main")));
  ASSERT_TRUE(f.shell->create_window(f.window("other", "index.html?w=other")));
  ASSERT_TRUE(f.reports.wait("ready:/index.html?w=main"));
  ASSERT_TRUE(f.reports.wait("ready:/index.html?w=other"));
  constexpr int kEvents = 20000;
  // Each payload is 4,002 bytes with its quotes and goes out on every tenth step, so 2,000 of them
  // add about 8 MB to the stream.
  const std::string bulk = "\"" + std::string(4000, 'x') + "\"";
  std::thread burst([&] {
    for (int n = 0; n < kEvents; ++n) {
      // The bad payload goes out just before number 100. As 100 is no multiple of 7, that number
      // is sent to both windows, and both expected lists still hold it: losing the bad event must
      // not cost its neighbour.
      if (n == 100) f.shell->emit_text("seq", "not json");
      if (n % 10 == 0) f.shell->emit_text("bulk", bulk);
      // Multiples of 7 go to "other" alone and the rest to both. So "other" expects 0, 1, 2 and so
      // on without a gap, while main expects 1 to 6, then 8 to 13. This checks that targeted
      // events keep their place among the broadcast ones.
      if (n % 7 == 0)
        f.shell->emit_text_to("other", "seq", std::to_string(n));
      else
        f.shell->emit_text("seq", std::to_string(n));
    }
    f.shell->emit_text("seq", R"("end")");
  });
  // This thread pumps nothing while it joins, so the test relies on emit_text returning without
  // help from this thread. Whatever is still undelivered then has to arrive during the waits
  // below.
  burst.join();
  auto main = f.reports.wait("seq?w=main");
  auto other = f.reports.wait("seq?w=other");
  ASSERT_TRUE(main && other);
  json want_main = json::array(), want_other = json::array();
  for (int n = 0; n < kEvents; ++n) {
    want_other.push_back(n);
    if (n % 7 != 0) want_main.push_back(n);
  }
  want_main.push_back("end");
  want_other.push_back("end");
  EXPECT_EQ(*main, want_main);
  EXPECT_EQ(*other, want_other);
}

// A window that goes while a stream runs holds up no other: the one left
// gets every event, in order.
TEST(ShellBridge, AWindowClosedDuringAStreamLeavesTheOthersWhole) {
  ShellFixture f;
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html?w=main")));
  ASSERT_TRUE(f.shell->create_window(f.window("other", "index.html?w=other")));
  ASSERT_TRUE(f.reports.wait("ready:/index.html?w=main"));
  ASSERT_TRUE(f.reports.wait("ready:/index.html?w=other"));
  constexpr int kEvents = 20000;
  const std::string bulk = "\"" + std::string(4000, 'x') + "\"";
  // Written by the emitting thread and polled by this one, hence atomic. It is raised after each
  // emit, so a value above 5,000, a quarter of the events, means that many were already handed to
  // the shell when the other window is destroyed.
  std::atomic<int> emitted{0};
  std::thread burst([&] {
    for (int n = 0; n < kEvents; ++n) {
      if (n % 10 == 0) f.shell->emit_text("bulk", bulk);
      f.shell->emit_text("seq", std::to_string(n));
      emitted = n + 1;
    }
    f.shell->emit_text("seq", R"("end")");
  });
  ASSERT_TRUE(pump_until([&] { return emitted.load() > kEvents / 4; }, kHangBound.get()));
  ASSERT_TRUE(f.shell->destroy("other"));
  burst.join();
  auto main = f.reports.wait("seq?w=main");
  ASSERT_TRUE(main);
  EXPECT_EQ(*main, counted_to_end(kEvents));
}

// A page busy far past the wait for its runs: the runs sent meanwhile queue
// behind the busy one, and the page still gets every event once, in order.
TEST(ShellBridge, RunsSentPastABusyPageStillArriveWholeAndInOrder) {
  // The stall wait is cut to 20 ms while the page's listener spins for 400 ms, so one busy spell
  // lasts twenty times the wait. The override comes before the fixture, so it is in force when the
  // shell is built.
  core::ScopedTimeoutOverride stall("desktop.event_run_stall", std::chrono::milliseconds(20));
  ShellFixture f;
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html?w=main")));
  ASSERT_TRUE(f.reports.wait("ready:/index.html?w=main"));
  // The listener must be in place before the burst starts, since the first "busy" event goes out
  // at step 0. The loop blocks the page's script thread on purpose: a timer would leave the page
  // free to take further runs.
  ASSERT_TRUE(f.shell->run_script(
      "main", "window.__TOLVEX_IPC__.listen('busy', function () { var t = Date.now(); while (Date.now() - t < 400) {} }); return 'ok';"));
  constexpr int kEvents = 20000;
  const std::string bulk = "\"" + std::string(4000, 'x') + "\"";
  std::thread burst([&] {
    for (int n = 0; n < kEvents; ++n) {
      // This happens at 0, 4,000, 8,000, 12,000 and 16,000: five spells of 400 ms spread over the
      // stream, so runs meet a busy page at several points and not only at its start.
      if (n % 4000 == 0) f.shell->emit_text("busy", "null");
      if (n % 10 == 0) f.shell->emit_text("bulk", bulk);
      f.shell->emit_text("seq", std::to_string(n));
    }
    f.shell->emit_text("seq", R"("end")");
  });
  burst.join();
  auto main = f.reports.wait("seq?w=main");
  ASSERT_TRUE(main);
  EXPECT_EQ(*main, counted_to_end(kEvents));
}

TEST(ShellBridge, PagesOfAnotherOriginGetNoBridge) {
  ShellFixture f;
  // A page without the bridge cannot report, so it tells its result through its title, as the type
  // of the bridge object, a comma and the outcome: "undefined,no-handler", for instance.
  LoopbackServer page(R"HTML(<!doctype html><html><body><script>
var t = typeof window.__TOLVEX_IPC__;
var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolvex;
if (!h) { document.title = t + ',no-handler'; }
else h.postMessage(JSON.stringify({cmd: 'report', args: {kind: 'foreign'}}))
  .then(function () { document.title = t + ',answered'; }, function () { document.title = t + ',refused'; });
</script></body></html>)HTML");
  ASSERT_TRUE(f.shell->create_window(f.window("main", page.url())));
  std::string title;
  ASSERT_TRUE(pump_until([&] {
    title = f.shell->title("main").value_or("");
    // The title may be empty or hold something else at first. The comma appears once the script
    // has its outcome, so the checks below do not run on a half-finished page.
    return title.find(',') != std::string::npos;
  })) << "the foreign page never set its title";
  EXPECT_EQ(title.substr(0, title.find(',')), "undefined");
  // Both "no-handler" and "refused" are accepted here: the handler may be absent or turn the call
  // down, but it must not answer.
  EXPECT_NE(title, "undefined,answered");
  pump_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(f.reports.find("foreign"));

  // Events are not pushed into it either: it has nothing to receive them.
  f.shell->emit_text("ping", "1");
  pump_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(f.reports.find("event:/page"));
}

// A page of the application's origin with no policy of its own, so nothing but
// the bridge itself keeps a frame from reaching the commands.
std::function<void(desktop::ShellConfig&)> serve_without_policy(std::string html) {
  // The outer function moves the text into the lambda it returns, and serve_app gets its own copy,
  // so the page outlives the caller's string.
  return [html = std::move(html)](desktop::ShellConfig& config) {
    // The requested path is ignored: each address of the scheme gets the same page with an empty
    // last field. Tests can therefore tell loads apart by query, as with "?first" and "?second".
    config.serve_app = [html](std::string_view) -> std::optional<desktop::SchemeResponse> {
      return desktop::SchemeResponse{200, "text/html", html, {}};
    };
  };
}

TEST(ShellBridge, OnlyTheMainFrameOfTheAppPageReachesTheCommands) {
  // The frame tries the handler the shell registers, with no key and with a
  // guessed one, and a command that would make the opener run.
  LoopbackServer foreign(R"HTML(<!doctype html><html><body><script>
var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolvex;
var result = { ipc: typeof window.__TOLVEX_IPC__, answered: [] };
var tries = [
  { cmd: 'report', args: { kind: 'foreign' } },
  { cmd: 'report', args: { kind: 'foreign-key' }, key: 'guess' },
  { cmd: 'plugin:opener|open_url', args: { url: 'https://example.com/from-frame' } }
];
Promise.all(tries.map(function (m) {
  if (!h) return null;
  return h.postMessage(JSON.stringify(m)).then(function () { result.answered.push(m.cmd); }, function () {});
})).then(function () { parent.postMessage(JSON.stringify(result), '*'); });
</script></body></html>)HTML");
  // The foreign server is made first because its address is written into this page. The message
  // listener is added in a script ahead of the iframe, so it is in place before the frame can post
  // its result.
  ShellFixture f({}, true, serve_without_policy(R"HTML(<!doctype html><html><body><script>
var api = window.__TOLVEX_IPC__;
window.addEventListener('message', function (e) { api.invoke('report', { kind: 'frame', data: JSON.parse(e.data) }); });
api.invoke('report', { kind: 'ready:' + location.search });
</script><iframe src=")HTML" + foreign.url() + R"HTML("></iframe></body></html>)HTML"));
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html?first")));
  ASSERT_TRUE(f.reports.wait("ready:?first")) << "the main frame lost its bridge";
  auto frame = f.reports.wait("frame");
  ASSERT_TRUE(frame) << "the frame never finished its tries";
  EXPECT_EQ((*frame)["ipc"], "undefined");
  // A try is listed only if its promise was fulfilled with a handler present. The list stays empty
  // both when the frame sees no handler and when all three calls are rejected.
  EXPECT_EQ((*frame)["answered"], json::array()) << frame->dump();
  // The frame's own account is not enough: a command could run and still be rejected towards the
  // frame. These checks look at the receiving side, where neither a report nor an opened address
  // may have turned up.
  EXPECT_FALSE(f.reports.find("foreign"));
  EXPECT_FALSE(f.reports.find("foreign-key"));
  EXPECT_TRUE(f.opened_targets().empty());

  // Each load gets a new key, and the new page has it.
  ASSERT_TRUE(f.shell->navigate("main", "tolvex://localhost/index.html?second"));
  ASSERT_TRUE(f.reports.wait("ready:?second"));
  // The mark lives on the old page's window object and vanishes with it. The poll below waits
  // until the mark is gone and the bridge is back, so the echo is certain to be asked of the
  // reloaded page.
  ASSERT_TRUE(f.shell->eval("main", "window.__before_reload = true;"));
  ASSERT_TRUE(f.shell->reload("main"));
  ASSERT_TRUE(pump_until([&] {
    return f.shell->run_script("main", "return String(!window.__before_reload && !!window.__TOLVEX_IPC__);")
               .value_or("") == "true";
  }));
  EXPECT_EQ(f.shell->run_script("main", "return await window.__TOLVEX_IPC__.invoke('echo', {n: 2});").value_or(""),
            R"({"n":2})");
}

// A page going away (a reload, a navigation) still reaches the commands with
// what it says as it goes: a page writes what it had queued on `pagehide`,
// after the next load has begun.
TEST(ShellBridge, APageGoingAwayIsHeardAsItGoes) {
  // The counter is kept in sessionStorage, which survives a reload and a navigation within the
  // same origin and window. The first load is thus 1, the reload 2 and the navigation 3, and each
  // farewell names the load that sent it.
  ShellFixture f({}, true, serve_without_policy(R"HTML(<!doctype html><html><body><script>
var api = window.__TOLVEX_IPC__;
var load = Number(sessionStorage.getItem('load') || '0') + 1;
sessionStorage.setItem('load', String(load));
window.addEventListener('pagehide', function () { api.invoke('report', { kind: 'leaving:' + load }); });
api.invoke('report', { kind: 'ready:' + load });
</script></body></html>)HTML"));
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html?first")));
  ASSERT_TRUE(f.reports.wait("ready:1"));
  ASSERT_TRUE(f.shell->reload("main"));
  ASSERT_TRUE(f.reports.wait("ready:2")) << "the reloaded page lost its bridge";
  // The farewell is awaited only after the new page is ready, and the order of the two reports is
  // not checked. What matters is that a message from load 1 still gets through once load 2 has
  // replaced it.
  EXPECT_TRUE(f.reports.wait("leaving:1")) << "what the page said as it went was refused";
  ASSERT_TRUE(f.shell->navigate("main", "tolvex://localhost/index.html?second"));
  ASSERT_TRUE(f.reports.wait("ready:3"));
  EXPECT_TRUE(f.reports.wait("leaving:2"));
  EXPECT_EQ(f.shell->run_script("main", "return await window.__TOLVEX_IPC__.invoke('echo', {n: 3});").value_or(""),
            R"({"n":3})");
}

TEST(AssetProtocol, FilesThatAreDocumentsRunNoScriptAndNoWindowShowsOne) {
  // Each document tells its parent when its script runs; the same page from a
  // loopback server shows that a frame's script would be heard.
  TempDir files;
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"page.html", "<!doctype html><html><body><script>parent.postMessage('ran:html', '*');</script></body></html>"},
      {"image.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><script>parent.postMessage('ran:svg', '*');</script></svg>)"},
      {"page.xhtml", R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><script>parent.postMessage('ran:xhtml', '*');</script></body></html>)"},
      {"data.xml", R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><script>parent.postMessage('ran:xml', '*');</script></html>)"},
  };
  json frames = json::array();
  for (const auto& [name, body] : documents) frames.push_back(asset_url(files.write(name, body)));
  LoopbackServer control("<!doctype html><html><body><script>parent.postMessage('ran:loopback', '*');</script></body></html>");
  // The control goes in last, after the four files, so frames[0] remains the address of page.html,
  // which the navigation checks below use.
  frames.push_back(control.url());

  std::mutex requested_mutex;
  std::vector<std::string> requested;
  ShellFixture f({}, true, [&](desktop::ShellConfig& config) {
    serve_without_policy(R"HTML(<!doctype html><html><body><script>
var api = window.__TOLVEX_IPC__;
window.addEventListener('message', function (e) { api.invoke('report', { kind: String(e.data) }); });
var frames = )HTML" + frames.dump() + R"HTML(, pending = frames.length;
frames.forEach(function (url) {
  var frame = document.createElement('iframe');
  frame.onload = function () {
    setTimeout(function () { if (--pending === 0) api.invoke('report', { kind: 'all-loaded' }); }, 0);
  };
  frame.src = url;
  document.body.appendChild(frame);
});
</script></body></html>)HTML")(config);
    // The capture copies the earlier resolver before the assignment replaces it. Calling
    // config.resolve_asset from inside the wrapper instead would make it call itself without end.
    config.resolve_asset = [&, inner = config.resolve_asset](const std::filesystem::path& p) {
      std::lock_guard lock(requested_mutex);
      requested.push_back(p.filename().string());
      return inner(p);
    };
  });
  f.asset_scope.allow_root(files.path());
  // The frames' navigations pass here; the navigation filter is checked below.
  auto o = f.window("frames");
  o.navigation_filter = [](const std::string&) { return true; };
  ASSERT_TRUE(f.shell->create_window(o));
  // The page sends this after all five frames have fired onload, each counted in a zero timeout
  // that lets messages already posted be handled first. That is why the checks below can look
  // reports up without waiting.
  ASSERT_TRUE(f.reports.wait("all-loaded"));
  EXPECT_TRUE(f.reports.find("ran:loopback")) << "the control frame's script was not heard";
  for (const auto& kind : {"ran:html", "ran:svg", "ran:xhtml", "ran:xml"}) EXPECT_FALSE(f.reports.find(kind)) << kind;
  {
    // A silent frame proves something only if its file was really asked for. A document that never
    // loaded would also run no script, so each of the four names must be among the resolver's
    // requests.
    std::lock_guard lock(requested_mutex);
    for (const auto& [name, body] : documents)
      EXPECT_NE(std::find(requested.begin(), requested.end(), name), requested.end()) << name << " was never served";
  }

  // The application's filter lets no window go to a file: not by the page's
  // own navigation, nor by the shell's.
  auto m = f.window("main", "index.html?main");
  std::mutex decided_mutex;
  std::vector<std::pair<std::string, bool>> decided;
  // The shell's own filter decides and its answer is passed on unchanged; the wrapper merely notes
  // it. The lock is taken after that call, so it is not held while the filter runs.
  m.navigation_filter = [&](const std::string& url) {
    bool allow = f.shell->default_navigation_filter(url);
    std::lock_guard lock(decided_mutex);
    decided.emplace_back(url, allow);
    return allow;
  };
  ASSERT_TRUE(f.shell->create_window(m));
  auto decisions_for = [&](const std::string& url) {
    std::lock_guard lock(decided_mutex);
    std::vector<bool> answers;
    for (const auto& [u, allow] : decided)
      if (u == url) answers.push_back(allow);
    return answers;
  };
  const std::string target = frames[0].get<std::string>();
  // The same address is asked for three times: by the page's frame, by the page's own location and
  // by the shell's navigate. Waiting for the count to reach 1, 2 and 3 in turn ties each answer to
  // its cause.
  ASSERT_TRUE(pump_until([&] { return decisions_for(target).size() == 1; })) << "the page's frame never asked";
  ASSERT_TRUE(f.shell->eval("main", "location.href = " + json(target).dump() + ";"));
  ASSERT_TRUE(pump_until([&] { return decisions_for(target).size() == 2; }));
  ASSERT_TRUE(f.shell->navigate("main", target));
  ASSERT_TRUE(pump_until([&] { return decisions_for(target).size() == 3; }));
  EXPECT_EQ(decisions_for(target), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(f.shell->url("main").value_or(""), "tolvex://localhost/index.html?main");
  EXPECT_TRUE(f.opened_targets().empty()) << "a refused file is not handed to the system either";
}

TEST(ShellBridge, ExternalLinksOpenThroughTheOpenerNotInTheWebview) {
  FakeBin bin;
  TempDir out;
  bin.add("xdg-open", "printf '%s\\n' \"$1\" >> '" + (out.path() / "opened").string() + "'");
  ShellFixture f({}, /*record_opener=*/false);
  ASSERT_TRUE(f.shell->create_window(f.window("main")));
  ASSERT_TRUE(f.reports.wait("ready:/index.html"));
  ASSERT_TRUE(f.shell->eval("main", "location.href = 'https://example.invalid/docs?q=1';"));
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(out.path() / "opened"); }));
  // The shell redirection creates the file before printf fills it, so its existence alone does not
  // mean the line is there. The pause also leaves time for a second launch or an unwanted
  // navigation to show.
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read_file(out.path() / "opened"), "https://example.invalid/docs?q=1\n");
  EXPECT_EQ(f.shell->url("main").value_or(""), "tolvex://localhost/index.html");
}

TEST(ShellBridge, NavigationFilterTable) {
  ShellFixture f;
  struct Case {
    const char* url;
    bool allowed;
    bool opened;
  } cases[] = {
      {"tolvex://localhost/index.html", true, false},
      {"asset://localhost/%2Ftmp%2Fa.png", false, false},
      // A folder dropped on the page is a drop, not the page's next address.
      {"file:///tmp/dropped-folder/", false, false},
      {"http://localhost:1420/", true, false},
      {"http://127.0.0.1:5173/app", true, false},
      {"https://example.com/", false, true},
      {"http://example.com/", false, true},
      {"about:blank", true, false},
      {"data:text/html,hi", true, false},
  };
  for (auto& c : cases) {
    // The list of opened addresses grows through the whole table, so each row is judged by the
    // difference. Rows that are false in both columns, such as the file address, must be refused
    // without reaching the opener.
    auto before = f.opened_targets().size();
    EXPECT_EQ(f.shell->default_navigation_filter(c.url), c.allowed) << c.url;
    EXPECT_EQ(f.opened_targets().size() - before, c.opened ? 1u : 0u) << c.url;
  }
}

TEST(ShellWindows, ClosingTheMainWindowHidesIt) {
  ShellFixture f;
  desktop_app::install_window_handlers(*f.shell);
  ASSERT_TRUE(f.shell->create_window(f.window("main")));
  ASSERT_TRUE(f.shell->create_window(f.window("other")));
  pump_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(f.shell->close("main"));
  ASSERT_TRUE(f.shell->close("other"));
  pump_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(f.shell->has_window("main"));
  // The fallback is the opposite of the expected value, so a window that no longer exists fails
  // the check instead of passing as hidden.
  EXPECT_EQ(f.shell->is_visible("main").value_or(true), false);
  EXPECT_FALSE(f.shell->has_window("other")) << "other windows close as usual";
  ASSERT_TRUE(f.shell->show("main"));
  EXPECT_EQ(f.shell->is_visible("main").value_or(false), true);
}

TEST(ShellWindows, WindowStateRestoresSizeAndPositionButNotVisibility) {
  TempDir data;
  {
    ShellFixture f(data.path());
    ASSERT_TRUE(f.shell->create_window(f.window("main")));
    pump_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(f.shell->set_size("main", 900, 650));
    ASSERT_TRUE(f.shell->set_position("main", 120, 80));
    // Size and position may be applied some time after the calls return. Saving before both have
    // settled could store the old geometry, and the second half of the test would then compare
    // against the wrong numbers.
    ASSERT_TRUE(pump_until([&] {
      return f.shell->inner_size("main").value_or(std::pair{0, 0}) == std::pair{900, 650} &&
             f.shell->outer_position("main").value_or(std::pair{0, 0}) == std::pair{120, 80};
    }));
    f.shell->save_window_state();
  }
  auto saved = json::parse(read_file(data.path() / ".window-state.json"));
  EXPECT_EQ(saved["main"]["width"], 900);
  EXPECT_FALSE(saved["main"].contains("visible"));

  // The first shell is gone by now, as its block has ended, so this one can know the geometry only
  // from the shared data folder. Its window is created hidden and must stay so: the saved state
  // must not bring it up.
  ShellFixture g(data.path());
  auto o = g.window("main");
  o.visible = false;
  ASSERT_TRUE(g.shell->create_window(o));
  pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(g.shell->is_visible("main").value_or(true), false);
  ASSERT_TRUE(g.shell->show("main"));
  EXPECT_TRUE(pump_until([&] {
    return g.shell->inner_size("main").value_or(std::pair{0, 0}) == std::pair{900, 650} &&
           g.shell->outer_position("main").value_or(std::pair{0, 0}) == std::pair{120, 80};
  })) << "size " << g.shell->inner_size("main")->first << "x" << g.shell->inner_size("main")->second;
}

// Points the marker at another text for the test's time, as a package's
// patch would; the page is made writable only meanwhile.
class BundleMarkerPatch {
 public:
  // The text is not copied, so it must outlive this object, as a string literal does. Only the
  // pointer is swapped and the length field stays as built, so a text should be as long as the one
  // it replaces, as "DEB" is with "UNK".
  explicit BundleMarkerPatch(const char* text) {
    auto page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // mprotect needs an address at the start of a page, so the low bits are cleared. With
    // 4,096-byte pages, a marker at 0x5ff8 gives 0x5000; its 16 bytes on a 64-bit system run into
    // the page at 0x6000, which the doubled size covers.
    page_ = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&TOLVEX_BUNDLE_TYPE_MARKER) & ~(page_size - 1));
    size_ = page_size * 2;  // the marker may straddle a page end
    ok_ = ::mprotect(page_, size_, PROT_READ | PROT_WRITE | PROT_EXEC) == 0;
    if (!ok_) return;
    auto* marker = const_cast<volatile PatchedBundleMarker*>(&TOLVEX_BUNDLE_TYPE_MARKER);
    saved_ = marker->text;
    marker->text = text;
  }
  ~BundleMarkerPatch() {
    // If the pages could not be made writable, nothing was changed, and writing the old text back
    // would fault.
    if (!ok_) return;
    const_cast<volatile PatchedBundleMarker*>(&TOLVEX_BUNDLE_TYPE_MARKER)->text = saved_;
    (void)::mprotect(page_, size_, PROT_READ | PROT_EXEC);
  }
  bool ok() const { return ok_; }

 private:
  void* page_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
  const char* saved_ = nullptr;
};

TEST(ShellWindows, BundleTypeIsReadFromTheMarker) {
  ShellFixture f;
  ASSERT_TRUE(f.shell->create_window(f.window("main")));
  // The type is asked anew through the shell on each call, with the labels of an existing window.
  // Calling it before and after the patch shows that the answer follows the marker and is not
  // remembered from the first time.
  auto bundle_type = [&] {
    auto inv = make_invocation("plugin:app|bundle_type", json::object(), "tolvex://localhost");
    inv.window_label = inv.webview_label = "main";
    return call_and_pump([&](command_registry::Invocation i) { f.shell->dispatch(std::move(i)); }, std::move(inv));
  };
  EXPECT_EQ(bundle_type().value_or(nullptr), "app");  // the marker as built: "UNK"
  BundleMarkerPatch patch("DEB");
  ASSERT_TRUE(patch.ok()) << "the marker's page cannot be made writable";
  EXPECT_EQ(bundle_type().value_or(nullptr), "deb");
}

TEST(ShellWindows, PluginCommandsFollowTheWindowCapability) {
  ShellFixture f;
  ASSERT_TRUE(f.shell->create_window(f.window("main")));
  // Both labels are set alike and the origin is given per call, so each line below varies one of
  // the things that decide access: the command, the window or the origin.
  auto call = [&](std::string name, json args, std::string label, std::string origin) -> Result<json> {
    auto inv = make_invocation(std::move(name), args, std::move(origin));
    inv.window_label = label;
    inv.webview_label = label;
    return call_and_pump([&](command_registry::Invocation i) { f.shell->dispatch(std::move(i)); }, std::move(inv));
  };
  const std::string app = "tolvex://localhost";
  EXPECT_EQ(call("plugin:app|name", {}, "main", app).value_or(nullptr), "Vantiro Code");
  EXPECT_EQ(call("plugin:app|version", {}, "file-explorer-7", app).value_or(nullptr), "0.6.8");
  EXPECT_FALSE(call("plugin:app|name", {}, "Main", app)) << "labels match with their case";
  EXPECT_FALSE(call("plugin:app|name", {}, "main", "http://127.0.0.1:9")) << "remote pages get nothing";
  EXPECT_FALSE(call("plugin:window|set_size", {}, "main", app)) << "not granted";
  EXPECT_EQ(call("plugin:window|is_visible", {}, "main", app).value_or(nullptr), true);
  EXPECT_EQ(call("plugin:window-state|filename", {}, "main", app).value_or(nullptr), ".window-state.json");
  // The command itself is granted to this window, as the https call below shows, so the refusal
  // here comes from the address. The final comparison of the whole list confirms that the file
  // address never reached the opener.
  auto refused = call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, "main", app);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.com/x"}}, "main", app));
  EXPECT_EQ(f.opened_targets(), std::vector<std::string>{"https://example.com/x"});
}

}  // namespace
}  // namespace tolvex::testing
