// The page benches in the window's own engine: the desktop program (the
// object `tolvex` runs, in this process, with its WebKitGTK window and its
// bridge) runs the same page-side scripts as the Chromium benches and prints
// their figures, one JSON line per phase:
//   files     bench/files_page_measure.js: a tree of 50,000 files in 2,000
//             folders opened, every folder opened, scrolled, refreshed
//   terminal  bench/terminal_page_measure.js: 50 MB of output into the page's
//             terminal, rounds alternated with xterm.js alone in a bare web
//             view of the same engine, a screen of the same size and font
// Each run has a home and data folder of its own; files runs one round (a
// fresh program lists the tree anew), terminal ROUNDS rounds (default 5).
// Under Xvfb, on one line:
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session --
//     build-release/bench/page_window_bench files|terminal [ROUNDS]
// bench/page_window_side_by_side.sh alternates it with the Chromium benches.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "desktop/shell.h"
#include "desktop_app/desktop_program.h"
#include "program/steps.h"
#include "state/app_state.h"
#include "types/app_settings.h"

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

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "page_window_bench: %s\n", what.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

// Runs the loop until pred() holds; fails after the bound.
template <class Pred>
void pump_until(Pred pred, const std::string& what, std::chrono::seconds bound = std::chrono::seconds(600)) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) fail("timed out waiting for " + what);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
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

  void wait(const std::string& expression, const std::string& what) {
    pump_until([&] { return holds(expression); }, what);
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
  for (int round = 1; round <= rounds; ++round) {
    // A new terminal; its shell's prompt names it.
    page.now(
        "window.__terminalBench = { ids: null }; window.__TOLVEX_IPC__.listen('terminal-output', (e) => { "
        "if (!window.__terminalBench.ids) window.__terminalBench.ids = { workspaceId: e.workspaceId, terminalId: e.terminalId }; }); return 'ok';");
    page.click("button", "New terminal");
    page.wait("window.__terminalBench.ids && document.querySelector('.xterm .xterm-rows')", "the terminal's prompt");
    program->shell().show("main");
    json ours = page.run(measure, {{"side", "ours"}, {"chunk", chunk}, {"n", n}});
    ours["mb"] = megabytes;
    print("terminal", round, "ours", ours);
    page.click("button", "Close Shell 1");
    page.wait("!document.querySelector('.xterm')", "the terminal closed");
    if (!bare) {
      bare.emplace(1300, 800, html);
      bare->run("async () => { " + lib + "\n; window.Terminal = window.Terminal || (typeof exports === 'object' ? exports.Terminal : undefined); return String(typeof window.Terminal); }", json::object());
    }
    bare->present();
    json anchor = bare->run(measure, {{"side", "anchor"}, {"chunk", chunk}, {"n", n}, {"screen", ours["screen"]}});
    anchor["mb"] = megabytes;
    print("terminal", round, "anchor", anchor);
  }
  bare.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s files|terminal [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : (which == "files" ? 1 : 5);
  // As the program does on a machine without a GPU render node.
  bool gpu = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().starts_with("renderD")) gpu = true;
  if (!gpu) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  gtk_init(&argc, &argv);
  char pattern[] = "/tmp/page-window-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) fail("no scratch folder");
  const fs::path scratch = made;
  const fs::path source = TOLVEX_SOURCE_DIR;
  int code = which == "files"      ? files_bench(source, scratch, rounds)
             : which == "terminal" ? terminal_bench(source, scratch, rounds, std::getenv("TERMINAL_BENCH_MB") ? std::atoi(std::getenv("TERMINAL_BENCH_MB")) : 50)
                                   : 2;
  fs::remove_all(scratch, ec);
  std::fflush(nullptr);
  // The program's threads and web processes end with the process.
  std::_Exit(code);
}
