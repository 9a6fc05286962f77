// The page benches in the window's own engine: the desktop program (the
// object `tolvex` runs, in this process, with its WebKitGTK window and its
// bridge) runs the same page-side scripts as the Chromium benches and prints
// their figures, one JSON line per phase:
//   files     bench/files_page_measure.js: a tree of 50,000 files in 2,000
//             folders opened, every folder opened, scrolled, refreshed
//   terminal  bench/terminal_page_measure.js: 50 MB of output into the page's
//             terminal, rounds alternated with xterm.js alone in a bare web
//             view of the same engine, a screen of the same size and font
//   stream    a Claude turn of STREAM_BENCH_DELTAS (default 10^5) deltas
//             from the loopback model service through the real claude (its
//             replay, bench/claude_replay.mjs, with TOLVEX_STREAM_REPLAY=1,
//             paced to TOLVEX_STREAM_RATE deltas a second when set),
//             a new conversation per round: the deltas the native side
//             handed the bridge beside those the page got, both rates, the
//             rate shown, the main thread's longest busy stretch
//             (STREAM_BENCH_TRACE=FILE: what each round's stretches were
//             made of, for bench/stream_trace.py)
//   session   SESSION_BENCH_ITEMS (default 5,000) stored items opened from
//             the session list: the click to the frame with the last answer
//             on screen beside the native load alone, a session per round;
//             then a scroll end to end
// The page-side counts of the last two are bench/conversation_window_measure.js.
// Each run has a home and data folder of its own; files runs one round (a
// fresh program lists the tree anew), the others ROUNDS rounds (default 5).
// Before its first timed round each of the others runs one untimed round
// (not printed), and the terminal's two sides take turns going first. The
// page and the anchors draw with the WebKit settings the program makes for
// itself on this machine (webkit_env.h); the first line says which.
// Under Xvfb, on one line (stream and session need TOLVEX_PEERS_DIR, else
// the source's .peers):
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session --
//     build-release/bench/page_window_bench files|terminal|stream|session [ROUNDS]
// bench/page_window_side_by_side.sh alternates it with the Chromium benches.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app_context/origin.h"
#include "app_paths/app_paths.h"
#include "command_registry/dispatcher.h"
#include "core/env.h"
#include "core/executor.h"
#include "core/log.h"
#include "desktop/page_driver_script.h"
#include "desktop/shell.h"
#include "desktop_app/desktop_program.h"
#include "program/steps.h"
#include "state/app_state.h"
#include "types/app_settings.h"
#include "webkit_env.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// TOLVEX_BENCH_SHOT names a PNG file: the window as it was when a wait failed.
std::function<void()> on_failure;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "page_window_bench: %s\n", what.c_str());
  if (auto shot = std::exchange(on_failure, {})) shot();
  std::fflush(nullptr);
  std::_Exit(1);
}

// Runs the loop until pred() holds, asking every `every` (the loop sleeps
// in between as the program's own loop does, so events reach the page as
// soon as they are posted); fails after the bound.
template <class Pred>
void pump_until(Pred pred, const std::string& what, std::chrono::seconds bound = std::chrono::seconds(600),
                std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
  if (const char* cap = std::getenv("TOLVEX_BENCH_BOUND")) bound = std::min(bound, std::chrono::seconds(std::atoi(cap)));
  auto end = std::chrono::steady_clock::now() + bound;
  if (std::getenv("TOLVEX_BENCH_STEPS")) std::fprintf(stderr, "page_window_bench: waiting for %s\n", what.c_str());
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) fail("timed out waiting for " + what);
    bool due = false;
    guint tick = g_timeout_add(
        guint(every.count()), +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &due);
    while (!due) g_main_context_iteration(nullptr, TRUE);
    (void)tick;
  }
}

class Page {
 public:
  explicit Page(tolvex::desktop::Shell& shell) : shell_(shell) {}

  // A short script's answer (it must end within the shell's script bound).
  std::string now(const std::string& body) {
    auto r = shell_.run_script("main", body);
    if (!r) fail("script: " + r.error());
    return *r;
  }

  bool holds(const std::string& expression) {
    auto r = shell_.run_script("main", "return String(!!(" + expression + "));");
    return r && *r == "true";
  }

  void wait(const std::string& expression, const std::string& what,
            std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
    pump_until([&] { return holds(expression); }, what, std::chrono::seconds(600), every);
  }

  // The controls by role and accessible name, as a person finds them.
  void helpers() {
    if (!holds("window.__driver")) now(tolvex::testing::kPageDriverScript);
  }
  std::string locate(const std::string& role, const std::string& name, const std::string& within_role = {},
                     const std::string& within_name = {}) {
    helpers();
    // A name given as "^..." is a pattern.
    const std::string wanted = name.starts_with('^') ? "new RegExp(" + json(name).dump() + ")" : json(name).dump();
    return "window.__driver.find(" + json(role).dump() + ", " + wanted + ", " + json(within_role).dump() + ", " +
           json(within_name).dump() + ")";
  }
  void press(const std::string& role, const std::string& name, const std::string& within_role = {},
             const std::string& within_name = {}) {
    const std::string el = locate(role, name, within_role, within_name);
    wait(el, role + " " + name);
    now(el + ".click(); return 'ok';");
  }
  void fill(const std::string& role, const std::string& name, const std::string& value) {
    const std::string el = locate(role, name);
    wait(el, role + " " + name);
    now("const el = " + el + "; el.focus(); window.__driver.setValue(el, " + json(value).dump() + "); return 'ok';");
  }
  // Picks the option of a combobox whose text is `label`.
  void choose(const std::string& name, const std::string& label) {
    const std::string el = locate("combobox", name);
    const std::string option = "Array.from((" + el + ")?.options ?? []).find((o) => o.textContent.trim() === " + json(label).dump() + ")";
    wait(option, "the option " + label);
    now("const el = " + el + "; el.focus(); window.__driver.setValue(el, (" + option + ").value); return 'ok';");
  }

  // A measure that may run for minutes: started, then asked for until it ends.
  json run(const std::string& function, const json& args) {
    const std::string slot = "window.__benchRun" + std::to_string(next_++);
    now(slot + " = null; (" + function + ")(" + args.dump() + ").then((v) => { " + slot +
        " = JSON.stringify({ ok: v }); }, (e) => { " + slot + " = JSON.stringify({ error: String(e && e.stack || e) }); }); return 'started';");
    std::string text;
    pump_until(
        [&] {
          auto r = shell_.run_script("main", "return " + slot + " ?? '';");
          if (!r || r->empty()) return false;
          text = *r;
          return true;
        },
        "a measure");
    auto answer = json::parse(text);
    if (answer.contains("error")) fail("measure: " + answer["error"].get<std::string>());
    return answer["ok"];
  }

  // Clicks the first visible element of the selector whose text (or label) is `name`.
  void click(const std::string& selector, const std::string& name) {
    const std::string find = "Array.from(document.querySelectorAll(" + json(selector).dump() +
                             ")).find((el) => el.getClientRects().length && ((el.getAttribute('aria-label') || el.textContent).trim() === " +
                             json(name).dump() + "))";
    wait(find, selector + " " + name);
    now(find + ".click(); return 'ok';");
  }

 private:
  tolvex::desktop::Shell& shell_;
  int next_ = 0;
};

// A bare web view of the same engine, for the anchor.
class BareView {
 public:
  BareView(int width, int height, const std::string& html) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    view_ = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_widget_show_all(window_);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), html.c_str(), nullptr);
    pump_until([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view_)); }, "the bare page");
  }
  ~BareView() { gtk_widget_destroy(window_); }

  json run(const std::string& function, const json& args) {
    struct Done {
      bool done = false;
      std::string text;
      std::string error;
    } done;
    const std::string body = "return JSON.stringify(await (" + function + ")(" + args.dump() + "));";
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view_), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* d = static_cast<Done*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            d->error = error ? error->message : "script failed";
            if (error) g_error_free(error);
          } else {
            char* text = jsc_value_to_string(value);
            d->text = text ? text : "";
            g_free(text);
            g_object_unref(value);
          }
          d->done = true;
        },
        &done);
    pump_until([&] { return done.done; }, "the anchor");
    if (!done.error.empty()) fail("anchor: " + done.error);
    return json::parse(done.text);
  }

  void present() { gtk_window_present(GTK_WINDOW(window_)); }

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
};

double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

void print(const std::string& bench, int round, const std::string& phase, const json& figures) {
  std::printf("webkitgtk %s %s: %s\n", bench.c_str(), phase.c_str(),
              json{{"round", round}, {"load", load_average()}, {"figures", figures}}.dump().c_str());
  std::fflush(stdout);
}

struct Home {
  fs::path root;
  fs::path data;
};

// HOME, the XDG folders and the data folder's workspaces.json with one
// workspace at `workspace`, before the program reads any of them.
Home make_home(const fs::path& root, const fs::path& workspace) {
  Home h{root, {}};
  for (const char* sub : {"home", "data", "config", "cache"}) fs::create_directories(root / sub);
  const std::vector<std::pair<std::string, std::string>> vars = {{"HOME", (root / "home").string()},
                                                                 {"XDG_DATA_HOME", (root / "data").string()},
                                                                 {"XDG_CONFIG_HOME", (root / "config").string()},
                                                                 {"XDG_CACHE_HOME", (root / "cache").string()}};
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  for (const auto& [k, v] : vars) {
    ::setenv(k.c_str(), v.c_str(), 1);
    changes.emplace_back(k, v);
  }
  tolvex::env::apply_overrides(changes);
  auto data = tolvex::app_paths::app_data_dir();
  if (!data) fail("no data folder: " + data.error());
  h.data = *data;
  json entries = json::array({json{{"id", "ws-bench"},
                                   {"name", workspace.filename().string()},
                                   {"path", workspace.string()},
                                   {"codex_bin", nullptr},
                                   {"kind", "main"},
                                   {"settings", {{"sortOrder", 0}}}}});
  write_text(h.data / "workspaces.json", entries.dump(2));
  return h;
}

// The same tree as bench/files_page_bench.mjs.
void make_tree(const fs::path& root) {
  for (int d = 0; d < 2000; ++d) {
    char name[16];
    std::snprintf(name, sizeof name, "dir%04d", d);
    fs::create_directories(root / name);
    for (int f = 0; f < 25; ++f) std::ofstream(root / name / ("file" + std::to_string(f) + ".ts"));
  }
  const std::string line = "export const value = compute(alpha, beta, gamma); // a typical line of source\n";
  std::string source;
  while (source.size() + line.size() <= 390000) source += line;
  write_text(root / "big.ts", source);
  write_text(root / "openspec/specs/big/source.ts", source);
  const std::string prose = "Some *emphasis*, a `code span` and a [link](https://example.com/page) in a line of prose.\n";
  std::string notes;
  while (notes.size() + prose.size() <= 390000) notes += prose;
  write_text(root / "openspec/specs/big/notes.md", notes);
}

std::unique_ptr<tolvex::desktop_app::DesktopProgram> start_program() {
  auto created = tolvex::desktop_app::DesktopProgram::create(tolvex::program::default_program_steps());
  if (!created) fail(created.error().message);
  auto program = std::move(*created);
  if (auto st = program->setup(); !st) fail(st.error());
  pump_until(
      [&] {
        auto ready = program->shell().run_script("main", "return String(!!window.__TOLVEX_IPC__ && !!document.querySelector('nav'));");
        return ready && *ready == "true";
      },
      "the page");
  (void)program->shell().show("main");
  if (const char* shot = std::getenv("TOLVEX_BENCH_SHOT"))
    on_failure = [shell = &program->shell(), file = std::string(shot)] {
      if (auto png = shell->snapshot_png("main")) write_text(file, *png);
    };
  return program;
}

void open_workspace(Page& page, const std::string& name) {
  page.click("nav[aria-label='Workspaces'] button", name);
}

int files_bench(const fs::path& source, const fs::path& scratch, int rounds) {
  const std::string measure = read_text(source / "bench/files_page_measure.js");
  const fs::path tree = scratch / "tree" / "big";
  make_tree(tree);
  auto home = make_home(scratch / "home", tree);
  auto program = start_program();
  Page page(program->shell());
  (void)rounds;
  open_workspace(page, "big");
  page.wait("Array.from(document.querySelectorAll('[role=tab]')).some((el) => el.textContent.trim() === 'Files')", "the Files tab");
  for (const char* phase : {"open", "expand", "scroll", "refresh"}) print("files", 1, phase, page.run(measure, {{"phase", phase}}));
  return 0;
}

int terminal_bench(const fs::path& source, const fs::path& scratch, int rounds, int megabytes) {
  const std::string measure = read_text(source / "bench/terminal_page_measure.js");
  const fs::path xterm = source / "frontend/node_modules/@xterm/xterm";
  const std::string lib = read_text(xterm / "lib/xterm.js");
  const std::string css = read_text(xterm / "css/xterm.css");
  fs::create_directories(scratch / "work");
  auto home = make_home(scratch / "home", scratch / "work");
  auto program = start_program();
  program->state()->app_settings.with([](tolvex::types::AppSettings& s) { s.terminal_shell_path = "/bin/sh"; });
  Page page(program->shell());
  open_workspace(page, "work");
  page.click("[role=tab]", "Terminal");

  // The bytes of bench/terminal_page_bench.mjs: 64 KB chunks of source-like lines.
  const std::string line = "export const value = compute(alpha, beta, gamma); // a typical line of source\r\n";
  const std::size_t size = 64 * 1024;
  std::string chunk;
  while (chunk.size() < size) chunk += line;
  chunk.resize(size);
  const std::size_t total = std::size_t(megabytes) * 1024 * 1024;
  const std::size_t n = (total + size - 1) / size;

  std::string html = "<!doctype html><html><head><style>" + css + "</style></head><body></body></html>";
  std::optional<BareView> bare;
  json screen;
  // Round 0 warms both up and is not printed; the page's terminal goes first
  // in odd rounds, xterm.js alone in even ones.
  for (int round = 0; round <= rounds; ++round) {
    auto run_anchor = [&] {
      if (!bare) {
        bare.emplace(1300, 800, html);
        bare->run("async () => { " + lib + "\n; window.Terminal = window.Terminal || (typeof exports === 'object' ? exports.Terminal : undefined); return String(typeof window.Terminal); }", json::object());
      }
      bare->present();
      json anchor = bare->run(measure, {{"side", "anchor"}, {"chunk", chunk}, {"n", n}, {"screen", screen}});
      anchor["mb"] = megabytes;
      if (round > 0) print("terminal", round, "anchor", anchor);
    };
    if (round % 2 == 0 && !screen.is_null()) run_anchor();
    // A new terminal; its shell's prompt names it.
    page.now(
        "window.__terminalBench = { ids: null }; window.__TOLVEX_IPC__.listen('terminal-output', (e) => { "
        "if (!window.__terminalBench.ids) window.__terminalBench.ids = { workspaceId: e.workspaceId, terminalId: e.terminalId }; }); return 'ok';");
    page.click("button", "New terminal");
    page.wait("window.__terminalBench.ids && document.querySelector('.xterm .xterm-rows')", "the terminal's prompt");
    program->shell().show("main");
    json ours = page.run(measure, {{"side", "ours"}, {"chunk", chunk}, {"n", n}});
    ours["mb"] = megabytes;
    if (round > 0) print("terminal", round, "ours", ours);
    // The anchor's screen is the page's terminal's, known once it has run.
    const bool anchor_first = round % 2 == 0 && !screen.is_null();
    screen = ours["screen"];
    page.click("button", "Close Shell 1");
    page.wait("!document.querySelector('.xterm')", "the terminal closed");
    if (!anchor_first) run_anchor();
  }
  bare.reset();
  return 0;
}

// --- the conversation benches ---

// A child process of the bench (the loopback model service, a node helper),
// its standard output read line by line; ended by its own pid.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) fail("no pipe");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) fail("no fork");
    if (pid_ == 0) {
      // It ends with the bench, however the bench ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      ::execvp(args[0], args.data());
      std::_Exit(127);
    }
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line it writes (empty once it has ended).
  std::string line() {
    char* text = nullptr;
    std::size_t size = 0;
    auto n = ::getline(&text, &size, out_);
    std::string result = n > 0 ? std::string(text, std::size_t(n)) : std::string();
    std::free(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    return result;
  }
  // Its exit status once it ends by itself.
  int wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_) std::fclose(out_);
    out_ = nullptr;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// Runs an ES module's body in node with the source folder as ARGV[1]; answers
// its output's lines.
std::vector<std::string> node_lines(const fs::path& source, const std::string& body) {
  Child child({"node", "--input-type=module", "-e", body, source.string()});
  std::vector<std::string> lines;
  for (auto l = child.line(); !l.empty(); l = child.line()) lines.push_back(l);
  if (child.wait() != 0) fail("node helper failed: " + body.substr(0, 200));
  return lines;
}

fs::path peers_bin(const fs::path& source) {
  const char* dir = std::getenv("TOLVEX_PEERS_DIR");
  return (dir ? fs::path(dir) : source / ".peers") / "node_modules/.bin";
}

// The loopback model service of the browser flows and benches
// (tests/frontend/model_service.mjs), in a node process of its own.
struct ModelService {
  std::unique_ptr<Child> child;
  std::string url;
};

ModelService start_model_service(const fs::path& source) {
  ModelService m;
  m.child = std::make_unique<Child>(std::vector<std::string>{
      "node", "--input-type=module", "-e",
      "const { startModelService } = await import(process.argv[1] + '/tests/frontend/model_service.mjs');"
      "const m = await startModelService(); process.stdout.write(m.url + '\\n');",
      source.string()});
  m.url = m.child->line();
  if (!m.url.starts_with("http://127.0.0.1:")) fail("the model service did not start");
  return m;
}

// A folder under git with one commit, as the browser benches' workspace.
void make_repo(const fs::path& repo) {
  fs::create_directories(repo);
  write_text(repo / "README.md", "# proj\n");
  const std::string git = "git -C '" + repo.string() + "' ";
  if (std::system((git + "init -q && " + git + "-c user.name=bench -c user.email=bench@example.com add -A && " + git +
                   "-c user.name=bench -c user.email=bench@example.com commit -qm first")
                      .c_str()) != 0)
    fail("git init failed");
}

// The program of the conversation benches: its home, the model service in
// the agents' environment, claude (or its replay) as the Claude program, and
// one workspace "proj" opened in the page.
struct ConversationWindow {
  ModelService model;
  Home home;
  fs::path repo;
  std::unique_ptr<tolvex::desktop_app::DesktopProgram> program;
  std::unique_ptr<Page> page;
};

void start_conversation_window(ConversationWindow& w, const fs::path& source, const fs::path& scratch, bool replay) {
  w.model = start_model_service(source);
  w.repo = scratch / "work" / "proj";
  make_repo(w.repo);
  w.home = make_home(scratch / "home", w.repo);
  const fs::path claude = replay ? source / "bench/claude_replay.mjs" : peers_bin(source) / "claude";
  write_text(w.home.data / "settings.json",
             json{{"claudeBin", claude.string()}, {"defaultAccessMode", "current"}}.dump(2));
  // The agents on the model service, the pinned agents first on PATH.
  const std::vector<std::pair<std::string, std::string>> vars = {
      {"ANTHROPIC_BASE_URL", w.model.url},
      {"ANTHROPIC_API_KEY", "x"},
      {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
      {"DISABLE_AUTOUPDATER", "1"},
      {"PATH", peers_bin(source).string() + ":" + tolvex::env::get_or("PATH", "/usr/bin:/bin")}};
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  for (const auto& [k, v] : vars) {
    ::setenv(k.c_str(), v.c_str(), 1);
    changes.emplace_back(k, v);
  }
  tolvex::env::apply_overrides(changes);
  w.program = start_program();
  w.page = std::make_unique<Page>(w.program->shell());
  open_workspace(*w.page, "proj");
  w.page->wait(w.page->locate("tab", "Home", "tablist", "proj"), "the workspace's Home tab");
}

void new_conversation(Page& page) {
  page.press("tab", "Home");
  page.press("button", "New conversation");
  page.choose("Agent", "Claude");
}

void send(Page& page, const std::string& text) {
  page.fill("textbox", "Message", text);
  page.press("button", "Send");
}

const std::string kTurnEnded =
    "Array.from(document.querySelectorAll('[role=status]')).some((el) => el.getClientRects().length && el.textContent.trim() === 'Ready')";

// The deltas the native side handed the bridge: counted as each event is
// emitted, before it waits for the page.
struct EmittedDeltas {
  std::atomic<std::uint64_t> n{0}, events{0}, bytes{0};
  std::atomic<std::int64_t> first_ns{0}, last_ns{0};
  void reset() {
    n = 0;
    events = 0;
    bytes = 0;
    first_ns = 0;
    last_ns = 0;
  }
  void count(std::string_view event, std::string_view payload) {
    if (event != "app-server-event" && event != "app-server-event-batch") return;
    static constexpr std::string_view kDelta = "\"item/agentMessage/delta\"";
    std::uint64_t found = 0;
    for (auto at = payload.find(kDelta); at != std::string_view::npos; at = payload.find(kDelta, at + kDelta.size())) ++found;
    if (!found) return;
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    std::int64_t none = 0;
    first_ns.compare_exchange_strong(none, t);
    last_ns = t;
    n += found;
    events += 1;
    bytes += payload.size();
  }
};

int stream_bench(const fs::path& source, const fs::path& scratch, int rounds, int count, bool replay) {
  const std::string measure = read_text(source / "bench/conversation_window_measure.js");
  ConversationWindow w;
  start_conversation_window(w, source, scratch, replay);
  Page& page = *w.page;
  auto emitted = std::make_shared<EmittedDeltas>();
  w.program->shell().watch_events([emitted](std::string_view event, std::string_view payload) { emitted->count(event, payload); });
  // STREAM_BENCH_TRACE=FILE: the page's marks of each round (the measure
  // script's `marks`), a JSON line a round appended to FILE.
  const char* trace_file = std::getenv("STREAM_BENCH_TRACE");
  const bool trace = trace_file && *trace_file;
  // Round 0 is a warm-up turn, not printed.
  for (int round = 0; round <= rounds; ++round) {
    new_conversation(page);
    page.run(measure, {{"phase", "arm-stream"}, {"trace", trace}});
    emitted->reset();
    const double load = load_average();
    // TOLVEX_STREAM_RATE=R paces the replay to R deltas a second.
    const char* rate = replay ? std::getenv("TOLVEX_STREAM_RATE") : nullptr;
    send(page, "stream " + std::to_string(count) + (rate ? std::string(" at ") + rate : std::string()));
    // Asked for seldom, as the browser bench does: each question is a task
    // of the page's own.
    page.wait("window.__bench.done > 0", "END. shown", std::chrono::milliseconds(200));
    page.wait(kTurnEnded, "the turn's end", std::chrono::milliseconds(200));
    page.wait("!document.querySelector('[role=\"log\"] .md-piece')", "the message's last pieces rendered",
              std::chrono::milliseconds(100));
    json r = page.run(measure, {{"phase", "read-stream"}});
    if (trace) std::ofstream(trace_file, std::ios::app) << json{{"round", round}, {"page", r}}.dump() << "\n";
    const double arrival = (r["arrivedLast"].get<double>() - r["arrivedFirst"].get<double>()) / 1000;
    const double shown = (r["done"].get<double>() - r["first"].get<double>()) / 1000;
    const double native_s = double(emitted->last_ns - emitted->first_ns) / 1e9;
    const auto arrived = r["arrived"].get<std::uint64_t>();
    const std::uint64_t sent_native = emitted->n;
    json figures = {{"sent", count + 1},
                    {"emitted", sent_native},
                    {"emittedEvents", emitted->events.load()},
                    {"emittedBytes", emitted->bytes.load()},
                    {"arrived", arrived},
                    {"dropped", std::int64_t(sent_native) - std::int64_t(arrived)},
                    {"emittedRate", sent_native / native_s},
                    {"pageRate", arrived / arrival},
                    {"shownRate", arrived / shown},
                    {"ratio", (arrived / arrival) / (sent_native / native_s)},
                    {"tail", (r["done"].get<double>() - r["arrivedLast"].get<double>()) / 1000},
                    {"longest", r["longest"]},
                    {"long", r["long"]},
                    {"longestFrame", r["longestFrame"]},
                    {"longestFrameAt", r["longestFrameAt"]},
                    {"frames", r["frames"]},
                    {"startLoad", load}};
    if (round > 0) print("stream", round, "ours", figures);
  }
  w.program->shell().watch_events({});
  return 0;
}

// The time from the native side's call to its answer, the best of three.
double native_load(tolvex::desktop_app::DesktopProgram& program, const json& args) {
  double best = 1e18;
  for (int k = 0; k < 3; ++k) {
    auto done = std::make_shared<std::atomic<std::int64_t>>(0);
    auto ok = std::make_shared<std::atomic<bool>>(false);
    tolvex::command_registry::Invocation inv;
    inv.command = "load_claude_session";
    inv.set_arguments(args);
    inv.window_label = "main";
    inv.webview_label = "main";
    inv.origin = tolvex::app_context::app_origin();
    inv.reply = [done, ok](tolvex::command_registry::CommandAnswer answer) {
      *ok = answer.has_value();
      *done = std::chrono::steady_clock::now().time_since_epoch().count();
    };
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    program.dispatcher().invoke(std::move(inv));
    pump_until([&] { return done->load() != 0; }, "the native load", std::chrono::seconds(600), std::chrono::milliseconds(1));
    if (!*ok) fail("load_claude_session failed");
    best = std::min(best, double(*done - t) / 1e6);
  }
  return best;
}

int session_bench(const fs::path& source, const fs::path& scratch, int rounds, int count) {
  const std::string measure = read_text(source / "bench/conversation_window_measure.js");
  ConversationWindow w;
  start_conversation_window(w, source, scratch, false);
  Page& page = *w.page;
  // A real turn first, so the stored files are in the form claude writes.
  new_conversation(page);
  send(page, "say The seed answers.");
  page.wait("(document.querySelector('[role=log][aria-label=\"Conversation\"]')?.textContent ?? '').includes('The seed answers.')",
            "the seed's answer", std::chrono::milliseconds(50));
  page.wait(kTurnEnded, "the seed's turn end", std::chrono::milliseconds(50));
  // The seed's transcript lies under the Claude home the program gave claude;
  // the browser benches' writer looks for it under HOME/.claude.
  const fs::path home_dir = w.home.root / "home";
  fs::path claude_home;
  for (auto it = fs::recursive_directory_iterator(home_dir); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().extension() == ".jsonl" && it->path().parent_path().parent_path().filename() == "projects") {
      claude_home = it->path().parent_path().parent_path().parent_path();
      break;
    }
  if (claude_home.empty()) fail("the seed turn left no transcript");
  const fs::path alias = scratch / "claude-alias";
  fs::create_directories(alias);
  fs::create_directory_symlink(claude_home, alias / ".claude");
  // One stored session per round, its first question naming the round.
  const auto ids = node_lines(
      source, "const { writeLongSession } = await import(process.argv[1] + '/tests/frontend/conversations_helpers.mjs');"
              "const started = Date.now(); for (let round = 0; round <= " + std::to_string(rounds) + "; round++) "
              "console.log(writeLongSession(" + json(alias.string()).dump() + ", " + std::to_string(count) +
              ", `Long stored session ${round}`, started + round * 1e7));");
  if (int(ids.size()) != rounds + 1) fail("the stored sessions were not written");
  page.press("tab", "Home");
  page.press("button", "All sessions");
  page.wait(page.locate("button", "^Long stored session 0", "region", "Sessions"), "the stored sessions listed");
  const std::string last = "That is all for part " + std::to_string(count / 2 - 1) + ".";
  // Round 0 opens a session of its own untimed, so the first timed open is
  // not the first of the page's session views.
  for (int round = 0; round <= rounds; ++round) {
    const json args = {{"workspacePath", w.repo.string()}, {"sessionId", ids[std::size_t(round)]}};
    const double native = native_load(*w.program, args);
    const json bridged = page.run(
        "async (a) => { let best = Infinity; for (let k = 0; k < 3; k++) { const t = performance.now(); "
        "await window.__TOLVEX_IPC__.invoke('load_claude_session', a); best = Math.min(best, performance.now() - t); } return best; }",
        args);
    page.press("tab", "^All sessions", "tablist", "proj");
    const std::string row = page.locate("button", "^Long stored session " + std::to_string(round) + "(?!\\d)", "region", "Sessions");
    page.wait(row, "the session's row");
    page.run(measure, {{"phase", "arm-open"}, {"lastText", last}});
    const double load = load_average();
    page.now(row + ".click(); return 'ok';");
    json opened;
    pump_until(
        [&] {
          opened = page.run(measure, {{"phase", "read-open"}});
          return !opened.is_null();
        },
        "the session's last answer on screen", std::chrono::seconds(120), std::chrono::milliseconds(20));
    const double open = opened["painted"].get<double>() - opened["clicked"].get<double>();
    if (round > 0)
      print("session", round, "ours",
            {{"native", native}, {"bridge", bridged}, {"open", open}, {"ratio", open / native}, {"startLoad", load}});
  }
  print("session", rounds, "scroll", page.run(measure, {{"phase", "scroll"}}));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s files|terminal|stream|session [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  // Warnings only, as the browser benches' daemon: a debug log of every
  // notification would slow the program.
  if (which == "stream" || which == "session") ::setenv("TOLVEX_LOG", "warn", 0);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : (which == "files" ? 1 : 5);
  // As main() of the program, before any thread starts.
  tolvex::core::limit_allocator_arenas();
  // The page is drawn as the program draws it on this machine, and the
  // anchors of the same engine in this process draw the same way.
  std::string settings;
  for (const auto& s : tolvex::bench::apply_program_webkit_settings()) settings += (settings.empty() ? "" : " ") + s;
  std::printf("webkitgtk settings: %s\n", settings.empty() ? "(none)" : settings.c_str());
  std::fflush(stdout);
  gtk_init(&argc, &argv);
  // As the program does: TOLVEX_LOG names the lowest level written to stderr.
  if (const char* wanted = std::getenv("TOLVEX_LOG")) tolvex::log::attach_stderr_sink(tolvex::log::level_named(wanted));
  char pattern[] = "/tmp/page-window-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) fail("no scratch folder");
  const fs::path scratch = made;
  const fs::path source = TOLVEX_SOURCE_DIR;
  auto number = [](const char* name, int fallback) { return std::getenv(name) ? std::atoi(std::getenv(name)) : fallback; };
  int code = which == "files"      ? files_bench(source, scratch, rounds)
             : which == "terminal" ? terminal_bench(source, scratch, rounds, number("TERMINAL_BENCH_MB", 50))
             : which == "stream"   ? stream_bench(source, scratch, rounds, number("STREAM_BENCH_DELTAS", 100000),
                                                  number("TOLVEX_STREAM_REPLAY", 0) == 1)
             : which == "session"  ? session_bench(source, scratch, rounds, number("SESSION_BENCH_ITEMS", 5000))
                                   : 2;
  std::error_code ec;
  fs::remove_all(scratch, ec);
  std::fflush(nullptr);
  // The program's threads and web processes end with the process.
  std::_Exit(code);
}
