// The Files tab, the search palette, a terminal and the run console of the
// real desktop window, driven through its page's controls by role and
// accessible name as a person would use them; screenshots of each step go
// to the build's artifacts folder.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "program_fixture.h"
#include "state/app_state.h"
#include "support/build_paths.h"
#include "support/waits.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// Finds controls by role and accessible name, the way the flows in a browser
// do; defined again after each reload of the page.
constexpr std::string_view kHelper = R"JS(
window.__t = window.__t || {
  role(el) {
    const r = el.getAttribute('role');
    if (r) return r;
    const tag = el.tagName;
    if (tag === 'BUTTON') return 'button';
    if (tag === 'TEXTAREA') return 'textbox';
    if (tag === 'INPUT' && (el.type === 'text' || el.type === '')) return 'textbox';
    if (tag === 'SELECT') return 'combobox';
    return '';
  },
  name(el) {
    const label = el.getAttribute('aria-label');
    if (label) return label.trim();
    const by = el.getAttribute('aria-labelledby');
    if (by) return by.split(' ').map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim();
    const wrap = el.closest('label');
    if (wrap && wrap !== el) return (wrap.querySelector('span')?.textContent ?? wrap.textContent).trim();
    return (el.textContent || '').trim();
  },
  all(role, name, scope) {
    return Array.from((scope || document).querySelectorAll('*')).filter((el) => this.role(el) === role && this.name(el) === name && el.getClientRects().length > 0);
  },
  find(role, name) { return this.all(role, name)[0] || null; },
  // "dialog:Rename/button:Rename": the button inside the dialog.
  at(path) {
    let el = null;
    for (const part of path.split('/')) {
      const colon = part.indexOf(':');
      el = this.all(part.slice(0, colon), part.slice(colon + 1), el)[0] || null;
      if (!el) return null;
    }
    return el;
  },
  click(role, name) {
    const el = name === undefined ? this.at(role) : this.find(role, name);
    if (!el) return 'missing ' + role + ' ' + name;
    if (el.disabled) return 'disabled ' + role + ' ' + name;
    el.click();
    return 'ok';
  },
  fill(role, name, value) {
    const el = name === '' ? this.at(role) : this.find(role, name);
    if (!el) return 'missing ' + role + ' ' + name;
    const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
    return 'ok';
  },
};
)JS";

class FilesPage {
 public:
  explicit FilesPage(ProgramFixture& f) : f_(f) {}

  std::string run(const std::string& body) {
    auto answer = f_.program->shell().run_script("main", std::string(kHelper) + body);
    return answer ? *answer : "script error: " + answer.error();
  }
  bool wait(const std::string& condition) {
    return pump_until([&] { return run("return String(!!(" + condition + "));") == "true"; });
  }
  bool shown(const std::string& role, const std::string& name) { return wait("__t.find(" + q(role) + ", " + q(name) + ")"); }
  std::string click(const std::string& role, const std::string& name) {
    return run("return __t.click(" + q(role) + ", " + q(name) + ");");
  }
  // A control by its path of role:name parts ("dialog:Rename/button:Rename").
  std::string click(const std::string& path) { return run("return __t.click(" + q(path) + ");"); }
  std::string fill_at(const std::string& path, const std::string& value) {
    return run("return __t.fill(" + q(path) + ", '', " + q(value) + ");");
  }
  std::string fill(const std::string& role, const std::string& name, const std::string& value) {
    return run("return __t.fill(" + q(role) + ", " + q(name) + ", " + q(value) + ");");
  }
  std::string text_of(const std::string& role, const std::string& name) {
    return run("const el = __t.find(" + q(role) + ", " + q(name) + "); return el ? el.textContent : '';");
  }
  void screenshot(const std::string& label) {
    auto png = f_.program->shell().snapshot_png("main");
    if (!png) return;
    auto dir = std::filesystem::path(TOLVEX_BINARY_DIR) / "artifacts" / "files_page";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / (label + ".png"), std::ios::binary) << *png;
  }
  static std::string q(const std::string& text) { return json(text).dump(); }

 private:
  ProgramFixture& f_;
};

void git(const std::filesystem::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-c", "user.email=t@example.com", "-c", "user.name=T"});
  auto done = process::run({.argv = args, .cwd = dir.string()}, hang_deadline());
  ASSERT_TRUE(done && done->status.success()) << (done ? done->stderr_text : std::string(done.error()));
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A repository with a committed file, added as a workspace and chosen in the page.
struct Workbench {
  TempDir repo{"files-page"};
  ProgramFixture f;
  FilesPage page{f};

  bool open() {
    repo.write("src/app.js", "export const answer = 41;\n");
    repo.write("src/lib/util.js", "export function add(a, b) {\n  return a + b;\n}\n");
    git(repo.path(), {"init", "-q", "-b", "main"});
    git(repo.path(), {"add", "."});
    git(repo.path(), {"commit", "-q", "-m", "first"});
    if (!f.program || !f.wait_for_page()) return step("the page");
    f.program->state()->app_settings.with([](types::AppSettings& s) { s.terminal_shell_path = "/bin/bash"; });
    f.program->state()->workspaces.with([&](auto& map) {
      map["w1"] = types::WorkspaceEntry{.id = "w1", .name = name, .path = repo.path().string()};
    });
    f.program->sync_asset_roots();
    page.run("location.reload(); return 'ok';");
    if (!f.wait_for_page() || !page.wait("window.__TOLVEX_RENDERER_READY__ === true")) return step("the page after a reload");
    if (!page.shown("button", name)) return step("the workspace in the sidebar");
    page.click("button", name);
    return page.shown("tab", "Files") || step("the workspace's tabs");
  }
  bool step(const std::string& what) {
    ADD_FAILURE() << "no " << what << "; the page shows: " << page.run("return document.body.innerText.slice(0, 2000);");
    return false;
  }
  std::string name = "alpha";
};

TEST(FilesPage, EditAndSaveAFileAndFindItsTextFromTheSearchPalette) {
  Workbench w;
  ASSERT_TRUE(w.open());
  auto& page = w.page;

  ASSERT_EQ(page.click("tab", "Files"), "ok");
  ASSERT_TRUE(page.shown("treeitem", "src"));
  ASSERT_EQ(page.click("treeitem", "src"), "ok");
  ASSERT_TRUE(page.shown("treeitem", "app.js"));
  ASSERT_EQ(page.click("treeitem", "app.js"), "ok");
  ASSERT_TRUE(page.wait("__t.find('textbox', 'Editor')?.textContent.includes('answer = 41')"));
  page.screenshot("01-opened");

  // Typing marks the file unsaved; Save writes it and git sees the change.
  page.run("const ed = __t.find('textbox', 'Editor'); ed.focus(); document.execCommand('selectAll');"
           "document.execCommand('insertText', false, 'export const answer = 43;'); return 'ok';");
  ASSERT_TRUE(page.wait("document.querySelector('[aria-label=\"unsaved changes\"]')"));
  page.screenshot("02-edited");
  ASSERT_EQ(page.click("button", "Save"), "ok");
  ASSERT_TRUE(pump_until([&] { return read_text(w.repo.path() / "src/app.js").find("answer = 43") != std::string::npos; }));
  EXPECT_TRUE(page.wait("!document.querySelector('[aria-label=\"unsaved changes\"]')"));
  auto status = w.f.page_call("get_git_status", {{"workspaceId", "w1"}});
  bool modified = false;
  for (const auto& file : status["files"]) modified |= file["path"] == "src/app.js";
  EXPECT_TRUE(modified) << status.dump();
  EXPECT_TRUE(page.wait("__t.find('treeitem', 'app.js modified')")) << "the tree marks the changed file";
  page.screenshot("03-saved");

  // An agent changes the open file: the page says so and reloads on request.
  // Written over in place: emptying the file first would let the page see,
  // and offer, the empty file before the new text.
  {
    std::fstream out(w.repo.path() / "src/app.js", std::ios::in | std::ios::out | std::ios::binary);
    out << "export const answer = 44;\n";
  }
  ASSERT_TRUE(page.shown("button", "Reload"));
  page.screenshot("04-changed-on-disk");
  ASSERT_EQ(page.click("button", "Reload"), "ok");
  ASSERT_TRUE(page.wait("__t.find('textbox', 'Editor')?.textContent.includes('answer = 44')"));

  // Text search finds a line of another file and opens the editor there.
  page.run("window.__TOLVEX_IPC__.__dispatch('menu-toggle-global-search', 'null'); return 'ok';");
  ASSERT_TRUE(page.shown("dialog", "Search"));
  ASSERT_EQ(page.fill("textbox", "Search", "return a + b"), "ok");
  ASSERT_TRUE(page.shown("option", "src/lib/util.js line 2 return a + b;"));
  page.screenshot("05-search");
  ASSERT_EQ(page.click("option", "src/lib/util.js line 2 return a + b;"), "ok");
  ASSERT_TRUE(page.wait("document.querySelector('.cm-activeLine')?.textContent.includes('return a + b')"));
  EXPECT_TRUE(page.shown("treeitem", "util.js")) << "the tree shows where the file is";
  page.screenshot("06-search-opened");

}

// A one-page PDF showing `text`, with a correct cross-reference table.
std::string one_page_pdf(const std::string& text) {
  const std::string stream = "BT /F1 28 Tf 20 90 Td (" + text + ") Tj ET";
  const std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>",
      "<</Length " + std::to_string(stream.size()) + ">>stream\n" + stream + "\nendstream",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj" + objects[i] + "endobj\n";
  }
  const auto xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto at : offsets) {
    std::string n = std::to_string(at);
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(FilesPage, FileOperationsAndPreviews) {
  Workbench w;
  // A 1x1 PNG and a one-page PDF.
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                               0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
                               0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00,
                               0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
                               0x42, 0x60, 0x82};
  w.repo.write("shot.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
  w.repo.write("doc.pdf", one_page_pdf("Hello PDF"));
  ASSERT_TRUE(w.open());
  auto& page = w.page;
  const auto& repo = w.repo.path();
  ASSERT_EQ(page.click("tab", "Files"), "ok");
  ASSERT_TRUE(page.shown("treeitem", "src"));

  // Previews: the image, also full screen; the PDF's page.
  ASSERT_EQ(page.click("treeitem", "shot.png"), "ok");
  ASSERT_TRUE(page.wait("document.querySelector('img[alt=\"Image shot.png\"]')?.complete"));
  ASSERT_EQ(page.click("button", "Full screen"), "ok");
  ASSERT_TRUE(page.shown("dialog", "Image shot.png"));
  page.screenshot("20-image-full-screen");
  ASSERT_EQ(page.click("button", "Close full screen"), "ok");
  // The PDF's bytes come through the window's asset scheme; its page is
  // drawn: the canvas holds dark pixels where the text is.
  ASSERT_EQ(page.click("treeitem", "doc.pdf"), "ok");
  const std::string drawn =
      "(() => { const c = document.querySelector('[role=document][aria-label=\"doc.pdf\"] canvas');"
      " if (!c || !c.width) return false; const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
      " for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && d[i] < 128) return true; return false; })()";
  EXPECT_TRUE(page.wait(drawn)) << page.run("return document.body.innerText.slice(0, 2000);");
  page.screenshot("21-pdf");

  // New file in the chosen folder, rename, duplicate, copy and paste, trash (asked first).
  ASSERT_EQ(page.click("treeitem", "src"), "ok");
  ASSERT_EQ(page.click("toolbar:File actions/button:New file"), "ok");
  ASSERT_EQ(page.fill_at("dialog:New file/textbox:Name", "notes.txt"), "ok");
  ASSERT_EQ(page.click("dialog:New file/button:Create"), "ok");
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(repo / "src/notes.txt"); }));
  ASSERT_TRUE(page.shown("tab", "notes.txt"));
  // A second new file of the same name is refused; the first keeps its text.
  w.repo.write("src/notes.txt", "keep me\n");
  ASSERT_EQ(page.click("toolbar:File actions/button:New file"), "ok");
  ASSERT_EQ(page.fill_at("dialog:New file/textbox:Name", "notes.txt"), "ok");
  ASSERT_EQ(page.click("dialog:New file/button:Create"), "ok");
  ASSERT_TRUE(page.wait("document.querySelector('[role=dialog] [role=alert]')?.textContent.includes('exists')"));
  EXPECT_EQ(read_text(repo / "src/notes.txt"), "keep me\n");
  ASSERT_EQ(page.click("dialog:New file/button:Cancel"), "ok");

  // A name with folders makes them, inside the chosen folder, and says so
  // while it is typed; a path up past the workspace is refused in words.
  ASSERT_EQ(page.click("toolbar:File actions/button:New file"), "ok");
  ASSERT_EQ(page.fill_at("dialog:New file/textbox:Name", "docs/walk-new.md"), "ok");
  EXPECT_TRUE(page.wait("document.querySelector('[role=dialog]')?.textContent.includes('It goes in src/docs, which is made for it.')"))
      << page.run("return document.querySelector('[role=dialog]')?.textContent;");
  ASSERT_EQ(page.click("dialog:New file/button:Create"), "ok");
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(repo / "src/docs/walk-new.md"); }));
  // The file is there before the page has its answer: the dialog closes then.
  ASSERT_TRUE(page.wait("!document.querySelector('[role=dialog]')"));
  ASSERT_TRUE(page.shown("treeitem", "walk-new.md untracked"));
  // Its folder is marked at once as holding a change.
  ASSERT_EQ(page.click("treeitem", "src holds changes"), "ok");
  ASSERT_EQ(page.click("toolbar:File actions/button:New file"), "ok");
  ASSERT_EQ(page.fill_at("dialog:New file/textbox:Name", "../../outside.md"), "ok");
  ASSERT_EQ(page.click("dialog:New file/button:Create"), "ok");
  EXPECT_TRUE(page.wait("document.querySelector('[role=dialog] [role=alert]')?.textContent.includes('leads outside the workspace')"));
  EXPECT_FALSE(std::filesystem::exists(repo.parent_path() / "outside.md"));
  ASSERT_EQ(page.click("dialog:New file/button:Cancel"), "ok");
  ASSERT_EQ(page.click("treeitem", "src holds changes"), "ok");

  // New files carry git's mark at once, in their names too.
  ASSERT_TRUE(page.shown("treeitem", "notes.txt untracked"));
  ASSERT_EQ(page.click("treeitem", "notes.txt untracked"), "ok");
  ASSERT_EQ(page.click("toolbar:File actions/button:Rename"), "ok");
  ASSERT_EQ(page.fill_at("dialog:Rename/textbox:Name", "todo.txt"), "ok");
  ASSERT_EQ(page.click("dialog:Rename/button:Rename"), "ok");
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(repo / "src/todo.txt") && !std::filesystem::exists(repo / "src/notes.txt"); }));
  ASSERT_TRUE(page.shown("treeitem", "todo.txt untracked"));

  ASSERT_EQ(page.click("toolbar:File actions/button:Duplicate"), "ok");
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(repo / "src/todo copy.txt"); }));
  ASSERT_TRUE(page.shown("treeitem", "todo copy.txt untracked"));

  ASSERT_EQ(page.click("treeitem", "todo.txt untracked"), "ok");
  ASSERT_EQ(page.click("toolbar:File actions/button:Copy"), "ok");
  ASSERT_TRUE(page.wait("!__t.at('toolbar:File actions/button:Paste').disabled"));
  ASSERT_EQ(page.click("treeitem", "lib"), "ok");
  ASSERT_EQ(page.click("toolbar:File actions/button:Paste"), "ok");
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(repo / "src/lib/todo.txt"); }));
  EXPECT_EQ(read_text(repo / "src/lib/todo.txt"), "keep me\n");
  ASSERT_TRUE(page.wait("__t.all('treeitem', 'todo.txt untracked').length === 2"));

  ASSERT_EQ(page.click("treeitem", "todo copy.txt untracked"), "ok");
  ASSERT_EQ(page.click("toolbar:File actions/button:Move to trash"), "ok");
  ASSERT_TRUE(page.shown("dialog", "Move to trash"));
  page.screenshot("22-trash-asks");
  EXPECT_TRUE(std::filesystem::exists(repo / "src/todo copy.txt")) << "nothing moves before the answer";
  ASSERT_EQ(page.click("dialog:Move to trash/button:Move to trash"), "ok");
  ASSERT_TRUE(pump_until([&] { return !std::filesystem::exists(repo / "src/todo copy.txt"); }));
  EXPECT_TRUE(page.wait("!__t.find('treeitem', 'todo copy.txt') && !__t.find('treeitem', 'todo copy.txt untracked')"));
  page.screenshot("23-after-operations");
}

TEST(FilesPage, ATerminalRunsEchoIsResizedAndClosedAndTheRunConsoleRunsAndStops) {
  Workbench w;
  ASSERT_TRUE(w.open());
  auto& page = w.page;

  ASSERT_EQ(page.click("tab", "Terminal"), "ok");
  ASSERT_TRUE(page.shown("button", "New terminal"));
  ASSERT_EQ(page.click("button", "New terminal"), "ok");
  ASSERT_TRUE(page.shown("textbox", "Terminal input"));
  auto type = [&](const std::string& text) {
    return page.run("const input = __t.find('textbox', 'Terminal input'); input.focus();"
                    "input.dispatchEvent(new InputEvent('input', { data: " + FilesPage::q(text) + ", inputType: 'insertText' }));"
                    "return 'ok';");
  };
  auto screen = [&] { return page.text_of("region", "Shell 1"); };
  // The shell's prompt first, so the typed line reaches a reading shell.
  ASSERT_TRUE(pump_until([&] { return !screen().empty() && screen().find_first_not_of(" \u00a0") != std::string::npos; }));
  type("echo page$((40+2))\r");
  ASSERT_TRUE(pump_until([&] { return screen().find("page42") != std::string::npos; })) << screen();
  page.screenshot("10-terminal-echo");

  // A narrower screen reaches the shell as its new size.
  // The value of the last "cols=N" the screen shows, and how many it shows.
  auto cols_seen = [&] {
    auto text = screen();
    static const std::regex cols("cols=([0-9]+)");
    std::pair<int, int> last{-1, 0};
    for (std::sregex_iterator it(text.begin(), text.end(), cols), end; it != end; ++it) last = {std::stoi((*it)[1]), last.second + 1};
    return last;
  };
  type("echo cols=$(tput cols)\r");
  ASSERT_TRUE(pump_until([&] { return cols_seen().first >= 45; })) << screen();
  page.run("document.querySelector('[aria-label=\"Shell 1\"]').style.maxWidth = '320px'; return 'ok';");
  ASSERT_TRUE(page.wait("document.querySelector('[aria-label=\"Shell 1\"] .xterm-screen')?.offsetWidth < 330"));
  // The size and the typed line travel separately: ask again until the
  // answer shows the new width (each answer is awaited before the next ask).
  int narrow = -1;
  for (int ask = 0; ask < 5 && (narrow < 0 || narrow >= 45); ++ask) {
    type("clear; echo cols=$(tput cols)\r");
    ASSERT_TRUE(pump_until([&] { return cols_seen().second >= 1 && screen().find("clear") == std::string::npos; })) << screen();
    narrow = cols_seen().first;
  }
  EXPECT_GT(narrow, 0);
  EXPECT_LT(narrow, 45) << screen();
  page.screenshot("11-terminal-resized");

  ASSERT_EQ(page.click("button", "Close Shell 1"), "ok");
  EXPECT_TRUE(page.wait("!__t.find('tab', 'Shell 1')"));
  EXPECT_TRUE(page.wait("document.body.textContent.includes('No terminal open.')"));

  // The run console: a typed command runs, its output streams, Stop ends it.
  ASSERT_EQ(page.click("tab", "Run console"), "ok");
  ASSERT_TRUE(page.shown("button", "Run"));
  ASSERT_TRUE(page.wait("__t.find('combobox', 'Run profile')"));
  ASSERT_EQ(page.fill("combobox", "Run profile", ""), "ok");
  ASSERT_EQ(page.fill("textbox", "Command", "echo run-$((6*7)); sleep 300"), "ok");
  ASSERT_EQ(page.click("button", "Run"), "ok");
  ASSERT_TRUE(pump_until([&] { return page.text_of("log", "Run output").find("run-42") != std::string::npos; }))
      << page.text_of("log", "Run output");
  ASSERT_TRUE(page.wait("document.body.textContent.includes('Status: running')"));
  page.screenshot("12-run-console-running");
  ASSERT_EQ(page.click("button", "Stop"), "ok");
  ASSERT_TRUE(page.wait("/Status: (stopped|failed)/.test(document.body.textContent)"));
  page.screenshot("13-run-console-stopped");

  // A run that ends by itself shows so, with its exit code, and Stop is off.
  ASSERT_EQ(page.fill("textbox", "Command", "echo ends-$((2+3)); sh -c 'exit 3'"), "ok");
  ASSERT_EQ(page.click("button", "Run"), "ok");
  ASSERT_TRUE(page.wait("document.body.textContent.includes('Status: failed · exit code 3')"))
      << page.run("return document.body.textContent;");
  EXPECT_TRUE(page.wait("__t.find('button', 'Stop')?.disabled === true"));
  // The terminal draws what it was written on its next frame, which may
  // come after the status.
  EXPECT_TRUE(page.wait("__t.find('log', 'Run output')?.textContent.includes('ends-5') === true"))
      << page.text_of("log", "Run output");
  page.screenshot("14-run-console-ended-by-itself");

  // One whose script exits before its end marker is printed ends the same
  // way, with the code of its own end.
  ASSERT_EQ(page.fill("textbox", "Command", "echo leaves-early; exit 4"), "ok");
  ASSERT_EQ(page.click("button", "Run"), "ok");
  ASSERT_TRUE(page.wait("document.body.textContent.includes('Status: failed · exit code 4')"))
      << page.run("return document.body.textContent;");
  EXPECT_TRUE(page.wait("__t.find('button', 'Stop')?.disabled === true"));
  // The terminal draws what it was written on its next frame, which may
  // come after the status.
  EXPECT_TRUE(page.wait("__t.find('log', 'Run output')?.textContent.includes('leaves-early') === true"))
      << page.text_of("log", "Run output");
}

}  // namespace
}  // namespace tolvex::testing
