// The words a person meets in the first hour, read in the real window as a
// person meets them: the add-workspace dialog opened from the native menu
// refuses a path that is not absolute in those words; the Git tab's discard
// of an untracked file says it deletes it; Pull and Sync after a push of a
// branch with no upstream say what works; a worktree's removal is asked as
// the removal of a worktree; a file changed on disk under unsaved text is
// compared with its sides named on screen; an agent turned off reads so in
// its conversation; a refused setting is named by its label; and in Chinese
// the usage chart's time axis and the local Claude provider are in Chinese.
// With the agents on the loopback model: Codex's standard error reads without
// terminal escapes; OpenCode turned on is no longer said to be off, and a
// model it does not offer is named; a declined Claude change reopened in
// Chinese reads in the page's words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "claude_program.h"
#include "core/env.h"
#include "core/time.h"
#include "menu/menu.h"
#include "page_driver.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/x_windows.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace first_hour_words {
namespace fs = std::filesystem;
using nlohmann::json;

std::string js(const std::string& text) { return json_text(json(text)); }

// Waits until the element of that role and name shows `text` on screen (its
// innerText, which leaves out what is hidden or only named to a reader).
bool shows(PageDriver& page, const std::string& role, const std::string& name, const std::string& text) {
  const std::string probe = "(window.__driver.find(" + js(role) + ", " + js(name) + ")?.innerText ?? '').includes(" +
                            js(text) + ")";
  return pump_until([&] { return page.evaluate(probe) == "true"; });
}

std::string inner_text(PageDriver& page, const std::string& role, const std::string& name) {
  return page.evaluate("window.__driver.find(" + js(role) + ", " + js(name) + ")?.innerText ?? '(none)'");
}

// Whether a visible element of its own holds exactly `text` as its words on
// screen (not an aria-label alone) inside the element of that role and name.
bool labelled_on_screen(PageDriver& page, const std::string& role, const std::string& name, const std::string& text) {
  const std::string probe = "[...(window.__driver.find(" + js(role) + ", " + js(name) +
                            ")?.querySelectorAll('*') ?? [])].some(el => el.children.length === 0 && "
                            "el.offsetWidth > 0 && el.textContent.trim() === " +
                            js(text) + ")";
  return pump_until([&] { return page.evaluate(probe) == "true"; });
}

// A Codex session of today in `home`'s ~/.codex, in the folder Codex names by
// its local date, with one answer and its tokens: a day for the usage chart.
// Its folder is none of the test's workspaces, so no conversation of theirs.
void write_codex_session_of_today(const TempHome& home) {
  const fs::path cwd = home.root() / "elsewhere";
  const std::int64_t now = now_ms();
  std::time_t t = static_cast<std::time_t>(now / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  const std::string at = format_rfc3339_ms(now);
  home.write(fmt::format("home/.codex/sessions/{:04}/{:02}/{:02}/rollout-words.jsonl", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
             fmt::format(R"({{"timestamp":"{0}","type":"session_meta","payload":{{"id":"0199aaaa-0000-7000-8000-0000000000cc","cwd":"{1}","originator":"codex_exec","source":"exec","model_provider":"fake"}}}})"
                         "\n"
                         R"({{"timestamp":"{0}","type":"turn_context","payload":{{"cwd":"{1}","model":"gpt-5.5"}}}})"
                         "\n"
                         R"({{"timestamp":"{0}","type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":{{"input_tokens":900,"cached_input_tokens":0,"output_tokens":100,"total_tokens":1000}},"last_token_usage":{{"input_tokens":900,"cached_input_tokens":0,"output_tokens":100,"total_tokens":1000}}}}}}}})"
                         "\n",
                         at, cwd.string()));
}

// A repository with "main" published to a bare origin with its upstream, and
// the branch "topic" checked out with a commit of its own and no upstream.
struct TopicRepo {
  GitRepo repo;
  TempDir origin;
  std::string name = repo.path().filename().string();

  TopicRepo() {
    repo.write("README.md", "# orchard\n");
    repo.write("notes.txt", "first line\n");
    repo.commit_all("first");
    repo.must_git({"init", "--bare", "-q", origin.path().string()});
    repo.must_git({"remote", "add", "origin", origin.path().string()});
    repo.must_git({"push", "-q", "-u", "origin", "main"});
    repo.must_git({"checkout", "-q", "-b", "topic"});
    repo.write("topic.txt", "on the topic\n");
    repo.commit_all("topic work");
  }
};

TEST(FirstHourWords, TheWindowsSentencesSayWhatIsSo) {
  TopicRepo r;
  ClaudeProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces"));
  // "~/.codex" names a folder that is there: what is refused is the path's form.
  fs::create_directories(f.home.home() / ".codex");
  write_codex_session_of_today(f.home);

  // File → Add Workspace… of the native menu; each path typed and sent with
  // Enter on the keyboard.
  menu::handle_menu_event(f.program->shell(), "file_add_workspace");
  ASSERT_TRUE(page.wait_for("dialog", "Add workspace"));
  for (const std::string& path : std::vector<std::string>{"~/.codex", r.name, "./" + r.name}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(page.fill("textbox", "Folder path", path, "dialog", "Add workspace"));
    ASSERT_EQ(page.evaluate("window.__driver.find('dialog', 'Add workspace').querySelector('input').focus(), 'ok'"), "ok");
    ASSERT_TRUE(pump_until([] { return press_keys_in_x_window_with_role("main", "Return"); }));
    EXPECT_TRUE(shows(page, "dialog", "Add workspace",
                      "The folder path must be absolute, from / (“~” is not expanded here): " + path))
        << inner_text(page, "dialog", "Add workspace");
    EXPECT_EQ(inner_text(page, "dialog", "Add workspace").find("This is not a folder"), std::string::npos);
  }
  page.screenshot("path-not-absolute");
  ASSERT_TRUE(page.fill("textbox", "Folder path", r.repo.path().string(), "dialog", "Add workspace"));
  ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", r.name)) << page.evaluate("document.body.innerText");

  // Discard, asked of a tracked file and of one git does not track.
  r.repo.write("README.md", "# orchard\n\nchanged\n");
  r.repo.write("scratch.txt", "a note\n");
  ASSERT_TRUE(page.click("tab", "Git", "tablist", r.name));
  struct Discard {
    std::string path, says, confirm;
    bool untracked;
  };
  const std::vector<Discard> discards = {
      {"README.md", "Discard the changes to README.md? They cannot be brought back.", "Discard", false},
      {"scratch.txt", "Delete scratch.txt? Git does not track it, so discarding deletes the file. It cannot be brought back.",
       "Delete file", true},
  };
  for (const auto& d : discards) {
    SCOPED_TRACE(d.path);
    ASSERT_TRUE(page.wait_for("listitem", d.path, "list", "Changes")) << page.evaluate("document.body.innerText");
    ASSERT_TRUE(page.click("button", "Discard " + d.path, "listitem", d.path));
    ASSERT_TRUE(page.wait_for("dialog", "Discard changes"));
    EXPECT_TRUE(shows(page, "dialog", "Discard changes", d.says)) << inner_text(page, "dialog", "Discard changes");
    EXPECT_TRUE(page.wait_for("button", d.confirm, "dialog", "Discard changes"));
    if (!d.untracked) {
      ASSERT_TRUE(page.click("button", "Cancel", "dialog", "Discard changes"));
      ASSERT_TRUE(page.wait_gone("dialog", "Discard changes"));
      continue;
    }
    page.screenshot("discard-untracked");
    ASSERT_TRUE(page.click("button", d.confirm, "dialog", "Discard changes"));
    ASSERT_TRUE(page.wait_gone("listitem", d.path, "list", "Changes"));
    EXPECT_FALSE(fs::exists(r.repo.path() / d.path)) << "the untracked file is gone, as the question said";
  }
  EXPECT_TRUE(fs::exists(r.repo.path() / "README.md"));

  // The topic branch pushed from the Push dialog: the remote has it, and the
  // branch still tracks nothing, so Pull and Sync say what works instead.
  ASSERT_TRUE(page.click("button", "Push", "toolbar", "Remote"));
  ASSERT_TRUE(page.wait_for("listitem", "topic work", "list", "Commits to push")) << inner_text(page, "dialog", "Push");
  ASSERT_TRUE(page.click("button", "Push", "dialog", "Push"));
  ASSERT_TRUE(page.wait_gone("dialog", "Push")) << page.evaluate("document.body.innerText");
  EXPECT_EQ(r.repo.must_git({"--git-dir", r.origin.path().string(), "log", "-1", "--format=%s", "topic"}), "topic work");
  EXPECT_FALSE(r.repo.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"})) << "the push set an upstream";
  const std::string what_works =
      "This branch has no upstream, so there is nothing to pull from, and a push here does not set one. Set it once in "
      "a terminal: git branch --set-upstream-to=origin/topic (after the branch is pushed), and then Pull and Sync work.";
  for (const char* button : {"Pull", "Sync"}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(page.click("button", button, "toolbar", "Remote"));
    EXPECT_TRUE(page.wait_for("status", what_works)) << page.evaluate("document.body.innerText");
    EXPECT_EQ(page.evaluate("document.body.innerText.includes('Push it first')"), "false");
    // Said as a step to take, not as git's failure in red.
    EXPECT_EQ(page.evaluate("document.body.innerText.includes('There is no tracking information')"), "false");
  }
  page.screenshot("pull-without-upstream");

  // A worktree of the workspace, and its removal asked as a worktree's.
  ASSERT_TRUE(page.click("button", "Actions for " + r.name, "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("menuitem", "New worktree"));
  ASSERT_TRUE(page.fill("textbox", "Branch", "pruning", "dialog", "New worktree: " + r.name));
  ASSERT_TRUE(page.click("button", "Create", "dialog", "New worktree: " + r.name));
  ASSERT_TRUE(page.wait_for("dialog", "Worktree created")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Close", "dialog", "Worktree created"));
  json worktree;
  for (const auto& w : f.page_call("list_workspaces", json::object()))
    if (w.value("kind", "") == "worktree") worktree = w;
  ASSERT_TRUE(worktree.is_object());
  const std::string tree = worktree.value("name", "");
  const fs::path tree_path = worktree.value("path", "");
  ASSERT_TRUE(fs::is_directory(tree_path));
  ASSERT_TRUE(page.click("button", "Actions for " + tree, "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("menuitem", "Remove"));
  ASSERT_TRUE(page.wait_for("dialog", "Remove worktree")) << page.evaluate("document.body.innerText");
  EXPECT_EQ(page.evaluate("String(!!window.__driver.find('dialog', 'Remove workspace'))"), "false");
  page.screenshot("remove-worktree");
  ASSERT_TRUE(page.click("button", "Remove", "dialog", "Remove worktree"));
  ASSERT_TRUE(page.wait_gone("button", tree, "navigation", "Workspaces"));
  EXPECT_TRUE(pump_until([&] { return !fs::exists(tree_path); })) << "the worktree's folder is still there";

  // Unsaved text over a change on disk: the Compare names each side on screen.
  ASSERT_TRUE(page.click("button", r.name, "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("tab", "Files", "tablist", r.name));
  ASSERT_TRUE(page.click("treeitem", "notes.txt", "tree", "Files"));
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("window.__driver.find('textbox', 'Editor')?.textContent.includes('first line')") == "true";
  }));
  ASSERT_EQ(page.evaluate("(() => { const ed = window.__driver.find('textbox', 'Editor'); ed.focus();"
                          "document.execCommand('insertText', false, 'mine '); return 'ok'; })()"),
            "ok");
  ASSERT_TRUE(pump_until([&] { return page.evaluate("!!document.querySelector('[aria-label=\"unsaved changes\"]')") == "true"; }));
  r.repo.write("notes.txt", "first line\ntheirs\n");
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("[...document.querySelectorAll('[role=alert]')].some(a => a.innerText.includes('notes.txt changed on disk'))") ==
           "true";
  })) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Compare"));
  ASSERT_TRUE(page.wait_for("textbox", "On disk"));
  for (const char* side : {"On disk", "Yours"})
    EXPECT_TRUE(labelled_on_screen(page, "region", "Editor", side)) << side << " is named to a screen reader alone";
  page.screenshot("compare-sides");
  ASSERT_TRUE(page.click("button", "Hide comparison"));

  // OpenCode is off until turned on: its conversation says so, not "Ready".
  ASSERT_TRUE(page.click("tab", "Home", "tablist", r.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "opencode"));
  EXPECT_TRUE(page.wait_for("status", "Turned off")) << page.evaluate("document.body.innerText");
  EXPECT_EQ(page.evaluate("[...document.querySelectorAll('.conversation-head [role=status]')].map(s => s.innerText).join('|')"),
            "Turned off");
  page.screenshot("opencode-turned-off");

  // A skill folder that is not absolute is refused by its label.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Prompts and skills", "navigation", "Settings"));
  ASSERT_TRUE(page.fill("textbox", "Your own skill folders", "skills/mine", "dialog", "Settings"));
  ASSERT_TRUE(page.click("button", "Use these skill folders", "dialog", "Settings"));
  EXPECT_TRUE(shows(page, "dialog", "Settings", "Your own skill folders must be an absolute path (starting with / or ~/)."))
      << inner_text(page, "dialog", "Settings");
  EXPECT_EQ(inner_text(page, "dialog", "Settings").find("customSkillDirectories"), std::string::npos);
  page.screenshot("skill-folder-refused");

  // In Chinese: the usage chart's time axis and the local Claude provider.
  ASSERT_TRUE(page.click("button", "General", "navigation", "Settings"));
  ASSERT_TRUE(page.choose("Language", "zh", "dialog", "Settings"));
  ASSERT_TRUE(page.click("button", "用量", "navigation", "设置"));
  ASSERT_TRUE(page.wait_for("img", "每日令牌")) << inner_text(page, "dialog", "设置");
  EXPECT_TRUE(shows(page, "img", "每日令牌", "时间")) << inner_text(page, "img", "每日令牌");
  EXPECT_EQ(inner_text(page, "img", "每日令牌").find("Time"), std::string::npos) << inner_text(page, "img", "每日令牌");
  page.screenshot("zh-usage-time");
  ASSERT_TRUE(page.click("button", "提供商", "navigation", "设置"));
  ASSERT_TRUE(page.wait_for("list", "Claude 提供商")) << inner_text(page, "dialog", "设置");
  EXPECT_TRUE(shows(page, "list", "Claude 提供商", "本地 settings.json")) << inner_text(page, "list", "Claude 提供商");
  EXPECT_EQ(inner_text(page, "list", "Claude 提供商").find("Local settings.json"), std::string::npos);
  page.screenshot("zh-local-provider");
}

// Codex as the program starts it, with a line of terminal colours on its
// standard error once the test writes it into a pipe: the app-server's
// launch only (its version and help checks say nothing more).
struct ColouredCodex {
  TempDir dir;
  fs::path pipe = dir / "stderr.fifo";
  fs::path program = dir / "codex";

  explicit ColouredCodex(const fs::path& codex) {
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    dir.write("codex", "#!/bin/sh\ncase \" $* \" in *\" --help \"*) ;; *\" app-server \"*) cat '" + pipe.string() + "' >&2 & ;; esac\nexec '" +
                           codex.string() + "' \"$@\"\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  // Writes the text to whatever waits on the pipe and closes it; a reader
  // still waiting gets its end of file (nothing is left behind).
  bool say(const std::string& text) const {
    int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
  }
  ~ColouredCodex() { say(""); }
};

TEST(FirstHourWordsCodex, ItsStandardErrorReadsWithoutTerminalEscapes) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ModelService model;
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  ColouredCodex coloured(codex);
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  const auto codex_env = codex_setup(f.home, model, codex).env;
  env::apply_overrides({{"CODEX_HOME", codex_env.at("CODEX_HOME")},
                        {"FAKE_API_KEY", codex_env.at("FAKE_API_KEY")},
                        // The agents' launchers run node beside them.
                        {"PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin")}});
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.codex_bin = coloured.program.string();
    s.default_engine = "claude";
    s.default_access_mode = "current";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(add_workspace_from_page(page, repo.path()));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));

  model.enqueue(ModelReply::say({"Codex ", "answers."}));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "codex"));
  ASSERT_TRUE(page.fill("textbox", "Message", "say hello"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(shows(page, "log", "Conversation", "Codex answers.")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));

  // Codex's log line as a terminal would colour it.
  ASSERT_TRUE(pump_until([&] {
    return coloured.say("\x1b[2m2026-12-31T20:00:00.000Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[1mcodex_core\x1b[0m: slow answer\n");
  })) << "Codex's app-server never read its pipe";
  const std::string button = "[...document.querySelectorAll('.conversation-head button')].find(b => b.textContent.startsWith(\"Codex's standard error\"))";
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("String(" + button + "?.textContent.length > 0)") == "true";
  })) << page.evaluate("document.body.innerText");
  ASSERT_EQ(page.evaluate("(" + button + ".click(), 'ok')"), "ok");
  const std::string dialog = "What Codex wrote on its standard error";
  ASSERT_TRUE(page.wait_for("dialog", dialog));
  EXPECT_TRUE(shows(page, "dialog", dialog, "2026-12-31T20:00:00.000Z  WARN codex_core: slow answer"))
      << inner_text(page, "dialog", dialog);
  const std::string shown = inner_text(page, "dialog", dialog);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find("[33m"), std::string::npos) << shown;
  page.screenshot("codex-stderr");
}

// The OpenCode row of Settings → Agents, as the page shows it.
std::string opencode_row(PageDriver& page) {
  return page.evaluate(
      "[...document.querySelectorAll('table[aria-label=\"Agents found\"] tr')]"
      ".find(r => r.querySelector('th')?.textContent.trim() === 'OpenCode')?.innerText ?? '(no row)'");
}

// Any alert of the page shows the text.
bool alert_says(PageDriver& page, const std::string& text) {
  return pump_until([&] {
    return page.evaluate("[...document.querySelectorAll('[role=alert]')].some(a => a.innerText.includes(" + js(text) + "))") ==
           "true";
  });
}

// OpenCode, off at first: its row in Settings → Agents says so; ticked and
// saved, and once it has answered, the row says it is installed without
// "Detect again". A model it does not offer is named in the turn's failure,
// and the next message, with the field emptied, runs its configured model.
TEST(FirstHourWordsOpenCode, TurnedOnItIsNoLongerSaidOffAndAModelItRefusesIsNamed) {
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  ModelService model;
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  ClaudeProgramFixture f;
  ASSERT_TRUE(f.program);
  const auto setup = opencode_setup(f.home, model, opencode, {.work = repo.path()});
  std::vector<std::pair<std::string, std::optional<std::string>>> overrides;
  for (const auto& [key, value] : setup.env)
    if (key != "PATH") overrides.emplace_back(key, value);
  // The launcher finds node and its own program beside it.
  overrides.emplace_back("PATH", opencode.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
  env::apply_overrides(overrides);
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.opencode_enabled = false;
    s.default_access_mode = "current";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(add_workspace_from_page(page, repo.path()));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));

  // Off: its row says so.
  const std::string off = "The OpenCode agent is turned off in Settings → Agents.";
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Agents", "navigation", "Settings"));
  ASSERT_TRUE(pump_until([&] { return opencode_row(page).find(off) != std::string::npos; })) << opencode_row(page);
  page.screenshot("opencode-off-in-agents");

  // The box ticked and its form saved; the dialog closed with Escape.
  ASSERT_TRUE(page.click("checkbox", "OpenCode enabled", "dialog", "Settings"));
  const std::string form = "window.__driver.find('checkbox', 'OpenCode enabled').closest('form')";
  ASSERT_EQ(page.evaluate("([..." + form + ".querySelectorAll('button')].find(b => b.textContent.trim() === 'Save').click(), 'ok')"),
            "ok");
  ASSERT_TRUE(pump_until([&] { return page.evaluate(form + ".innerText.includes('Saved.')") == "true"; }))
      << inner_text(page, "dialog", "Settings");
  ASSERT_TRUE(pump_until([] { return press_keys_in_x_window_with_role("main", "Escape"); }));
  ASSERT_TRUE(page.wait_gone("dialog", "Settings"));

  // A model OpenCode does not offer: the failure names it, in words.
  ASSERT_TRUE(page.click("tab", "Home", "tablist", name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "opencode"));
  ASSERT_TRUE(page.fill("combobox", "Model", "openai/gpt-5.3-codex"));
  ASSERT_TRUE(page.fill("textbox", "Message", "say Hello from the refused model."));
  ASSERT_TRUE(page.click("button", "Send"));
  EXPECT_TRUE(alert_says(page, "OpenCode refused the model \"openai/gpt-5.3-codex\": it is not one of the models OpenCode offers here."))
      << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_EQ(page.evaluate("document.body.innerText.includes('Unexpected server error')"), "false");
  page.screenshot("opencode-refused-model");

  // The field emptied: the next message runs OpenCode's configured model.
  model.enqueue(ModelReply::say({"Hello from the ", "configured model."}));
  ASSERT_TRUE(page.fill("combobox", "Model", ""));
  ASSERT_TRUE(page.fill("textbox", "Message", "say Hello from the configured model."));
  ASSERT_TRUE(page.click("button", "Send"));
  EXPECT_TRUE(shows(page, "log", "Conversation", "Hello from the configured model.")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  page.screenshot("opencode-configured-model");

  // Back in Settings → Agents: installed, the old sentence gone, with no
  // "Detect again" pressed.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Agents", "navigation", "Settings"));
  EXPECT_TRUE(pump_until([&] { return opencode_row(page).find("Installed") != std::string::npos; })) << opencode_row(page);
  EXPECT_EQ(inner_text(page, "dialog", "Settings").find(off), std::string::npos) << inner_text(page, "dialog", "Settings");
  page.screenshot("opencode-on-in-agents");
}

// The conversation's log as it reads, in either language, one space for
// each run of white space.
std::string log_content(PageDriver& page) {
  return page.evaluate("(document.querySelector('[role=log]')?.innerText ?? '').replace(/\\s+/g, ' ').trim()");
}

// A file change Claude asked for in "Ask first" and the person declined,
// reopened after a reload in a page set to Chinese: its row reads in the
// page's words, none of Claude's English note about the approval dialog.
TEST(FirstHourWordsDeclined, AClaudeChangeDeclinedReopensInThePagesLanguage) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ModelService model;
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  const fs::path file = repo.path() / "unwanted.txt";
  // "write unwanted.txt" asks for Claude's Write; with the tool's outcome in,
  // or for anything else, it is done.
  model.respond_with([file](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
    const bool asks = r.user_text.starts_with("write unwanted.txt") || r.user_text.find("\nwrite unwanted.txt") != std::string::npos;
    if (r.follow_up || !asks) return ModelReply::say({"Finished."});
    ModelReply reply;
    ModelToolCall call;
    call.name = "Write";
    call.input_json = json{{"file_path", file.string()}, {"content", "not wanted\n"}}.dump();
    reply.tool = call;
    return reply;
  });
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  const auto claude_env = claude_setup(f.home, model, claude).env;
  std::vector<std::pair<std::string, std::optional<std::string>>> overrides;
  for (const auto& [key, value] : claude_env)
    if (key != "PATH") overrides.emplace_back(key, value);
  overrides.emplace_back("PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
  env::apply_overrides(overrides);
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.default_engine = "claude";
    s.default_access_mode = "current";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(add_workspace_from_page(page, repo.path()));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));

  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "claude"));
  ASSERT_TRUE(page.choose("Access mode", "default"));
  ASSERT_TRUE(page.fill("textbox", "Message", "write unwanted.txt"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.wait_for("group", "The agent wants to change files")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Decline", "group", "The agent wants to change files"));
  ASSERT_TRUE(page.wait_gone("group", "The agent wants to change files"));
  ASSERT_TRUE(pump_until([&] { return log_content(page).find("Finished.") != std::string::npos; })) << log_content(page);
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_FALSE(fs::exists(file)) << "written though declined";
  const std::string tab = page.evaluate(
      "[...document.querySelectorAll('[role=tablist]')].find((l) => l.getAttribute('aria-label') === " + js(name) +
      ")?.querySelector('[role=tab][aria-selected=true]')?.textContent.replace(/\\s+/g, ' ').trim() ?? ''");
  ASSERT_FALSE(tab.empty());

  // The page in Chinese, reloaded, the conversation's tab opened again.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.choose("Language", "zh", "dialog", "Settings"));
  ASSERT_TRUE(page.wait_for("dialog", "设置"));
  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(page.wait_for("tab", "主页", "tablist", name)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("tab", tab, "tablist", name)) << tab;
  std::string reopened;
  ASSERT_TRUE(pump_until([&] {
    reopened = log_content(page);
    return reopened.find("Finished.") != std::string::npos && reopened.find("已拒绝") != std::string::npos;
  })) << reopened << "\n" << page.evaluate("document.body.innerText");
  EXPECT_EQ(reopened.find("declined in the approval dialog"), std::string::npos) << reopened;
  EXPECT_EQ(reopened.find("File change was declined"), std::string::npos) << reopened;
  EXPECT_EQ(reopened.find("declined"), std::string::npos) << reopened;
  page.screenshot("zh-declined-reopened");
}

}  // namespace first_hour_words
}  // namespace tolvex::testing
