// A new user's first hour in the real window, as a person walks it: no agent
// is found and the page says so with its ways out; the agent's program path
// set there adds the workspace; a rename keeps it connected; a worktree of
// the Claude workspace needs no Codex, its branch renamed from its Home; it
// converses with Claude; closing the window ends the program and every child;
// a new start is the one program, and a start after it hands over and ends.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <random>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "core/process.h"
#include "desktop_app/close_prompt.h"
#include "desktop_app/single_instance.h"
#include "engine/claude_forwarder.h"
#include "platform/secret_service.h"
#include "page_driver.h"
#include "real_program.h"
#include "program_fixture.h"
#include "state/app_state.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/x_windows.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace first_hour {
namespace fs = std::filesystem;
using nlohmann::json;

// Whether the conversation log shows the text; an error it shows ends the wait.
bool log_shows(PageDriver& page, const std::string& text) {
  const std::string log = "document.querySelector('[role=log][aria-label=\"Conversation\"]')";
  const std::string probe = "(" + log + "?.innerText ?? '').includes(" + json_text(json(text)) + ")";
  const std::string failed = "!!" + log + "?.querySelector('[role=alert]')";
  bool seen = false;
  eventually([&] {
    seen = page.evaluate(probe) == "true";
    return seen || page.evaluate(failed) == "true";
  });
  return seen;
}

// A repository with one commit on "main", published to a bare origin beside it.
struct PublishedRepo {
  TempDir root;
  fs::path path = root / "orchard";
  fs::path remote = root / "orchard-remote.git";

  bool make() {
    fs::create_directories(path);
    auto git = [&](const fs::path& cwd, std::vector<std::string> args) {
      args.insert(args.begin(), {"git", "-C", cwd.string()});
      auto child = process::Child::spawn({.argv = args, .stdin_mode = process::Stdio::Null});
      if (!child) return false;
      auto status = (*child)->wait();
      return status && status->success();
    };
    std::ofstream(path / "README.md") << "# orchard\n";
    return git(root.path(), {"init", "-q", "--bare", remote.string()}) && git(path, {"init", "-q", "-b", "main"}) &&
           git(path, {"config", "user.email", "walk@example.com"}) && git(path, {"config", "user.name", "Walk"}) &&
           git(path, {"add", "."}) && git(path, {"commit", "-q", "-m", "first"}) &&
           git(path, {"remote", "add", "origin", remote.string()}) && git(path, {"push", "-q", "origin", "main"});
  }
};

json workspace_named(ProgramFixture& f, const std::string& kind) {
  for (const auto& w : f.page_call("list_workspaces", json::object()))
    if (w.value("kind", "") == kind) return w;
  return json();
}

TEST(FirstHour, ANewUserWalksFromNoAgentToAConversationInAWorktreeAndClosesTheWindow) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ChildMark mark;
  ModelService model;
  PublishedRepo repo;
  ASSERT_TRUE(repo.make());
  // Claude's model is the loopback one; the agent's program is on no PATH
  // the program reads and at no path of the settings.
  env::ScopedOverrides agent_env;
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"}});
  ProgramFixture f;
  {
    ASSERT_TRUE(f.program);
    ASSERT_TRUE(f.wait_for_page());
    PageDriver page(f);
    // Saved as the settings are: the suite runs as root, where claude refuses
    // to skip its permission checks, so conversations start in the agent's
    // own access mode.
    auto settings = f.page_call("get_app_settings", json::object());
    settings["claudeBin"] = nullptr;
    settings["codexBin"] = nullptr;
    settings["defaultEngine"] = "claude";
    settings["defaultAccessMode"] = "current";
    f.page_call("update_app_settings", {{"settings", settings}});
    // The page read its settings while it started; a reload takes the ones set above.
    ASSERT_TRUE(page.reload());

    // The first workspace: no agent found, said in words with the ways out.
    ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
    ASSERT_TRUE(page.fill("textbox", "Folder path", repo.path.string(), "dialog", "Add workspace"));
    ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
    ASSERT_TRUE(page.wait_for("alert", "No agent program was found", "dialog", "Add workspace"))
        << page.evaluate("document.body.innerText");
    for (const char* way : {"Install an agent (Settings → Agents)", "Detect again", "Use this program"})
      EXPECT_TRUE(page.wait_for("button", way, "alert", "No agent program was found")) << way;
    EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').innerText.includes('CLI_NOT_FOUND')"), "false");
    page.screenshot("no-agent");

    // The program's path, set right there, adds the workspace.
    ASSERT_TRUE(page.fill("textbox", "Path of the Claude program", claude.string(), "alert", "No agent program was found"));
    ASSERT_TRUE(page.click("button", "Use this program", "alert", "No agent program was found"));
    ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", "orchard")) << page.evaluate("document.body.innerText");
    EXPECT_EQ(f.page_call("get_app_settings", json::object()).value("claudeBin", ""), claude.string());

    // A rename changes the name only: still connected, nothing to reconnect.
    ASSERT_TRUE(page.click("button", "Actions for orchard", "navigation", "Workspaces"));
    ASSERT_TRUE(page.click("menuitem", "Rename"));
    ASSERT_TRUE(page.fill("textbox", "Name", "My orchard", "dialog", "Rename workspace"));
    ASSERT_TRUE(page.click("button", "Save", "dialog", "Rename workspace"));
    ASSERT_TRUE(page.wait_for("button", "My orchard", "navigation", "Workspaces"));
    ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", "My orchard"));
    EXPECT_TRUE(workspace_named(f, "main").value("connected", false));
    EXPECT_TRUE(page.wait_gone("button", "Connect"));
    // None of the built-in applications is installed here: Home offers the
    // file manager alone.
    EXPECT_TRUE(page.wait_for("button", "Open in the file manager"));
    EXPECT_EQ(page.evaluate("[...document.querySelectorAll('button')].filter(b => /^Open in (VS Code|Cursor|Zed|Ghostty|Antigravity)/.test(b.textContent)).length"), "0");
    page.screenshot("renamed");

    // A worktree of the Claude workspace, with no Codex anywhere.
    ASSERT_TRUE(page.click("button", "New worktree"));
    ASSERT_TRUE(page.fill("textbox", "Branch", "pruning", "dialog", "New worktree: My orchard"));
    ASSERT_TRUE(page.click("button", "Create", "dialog", "New worktree: My orchard"));
    ASSERT_TRUE(page.wait_for("dialog", "Worktree created")) << page.evaluate("document.body.innerText");
    page.screenshot("worktree-created");
    ASSERT_TRUE(page.click("button", "Close", "dialog", "Worktree created"));
    auto worktree = workspace_named(f, "worktree");
    ASSERT_TRUE(worktree.is_object());
    EXPECT_EQ(worktree["settings"].value("engineType", ""), "claude");
    EXPECT_TRUE(worktree.value("connected", false));
    const std::string tree = worktree.value("name", "");

    // Its branch renamed from its Home: the Home's git line follows at once.
    ASSERT_TRUE(page.click("button", tree, "navigation", "Workspaces"));
    ASSERT_TRUE(page.click("tab", "Home", "tablist", tree));
    ASSERT_TRUE(page.wait_for("region", "Git")) << page.evaluate("document.body.innerText");
    ASSERT_TRUE(page.fill("textbox", "Branch of this worktree", "pruning-spring"));
    ASSERT_TRUE(page.click("button", "Rename the branch", "form", "Rename the branch"));
    EXPECT_TRUE(pump_until([&] {
      return page.evaluate("document.querySelector('[aria-labelledby=home-git]')?.innerText.includes('pruning-spring')") == "true";
    })) << page.evaluate("document.body.innerText");
    page.screenshot("branch-renamed");

    // It converses with Claude.
    model.enqueue(ModelReply::say({"The worktree ", "answers."}));
    ASSERT_TRUE(page.click("button", "New conversation"));
    ASSERT_TRUE(page.choose("Agent", "claude"));
    // Chosen as a person would, whatever a save in between left in the settings.
    ASSERT_TRUE(page.choose("Access mode", "current"));
    ASSERT_TRUE(page.fill("textbox", "Message", "say hello"));
    ASSERT_TRUE(page.click("button", "Send"));
    ASSERT_TRUE(log_shows(page, "The worktree answers.")) << page.evaluate("document.body.innerText");
    ASSERT_TRUE(page.wait_gone("button", "Stop"));
    page.screenshot("conversation");

    // The answer is in: no turn is at work, though Claude may still send the
    // turn's context figure within its grace.
    EXPECT_TRUE(pump_until([&] { return desktop_app::running_work(*f.program->state()).empty(); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(engine::kClaudeCompletionGrace.get()) / 2))
        << desktop_app::running_work(*f.program->state());

    // Closing the window with nothing running ends the program and its children.
    ASSERT_TRUE(f.program->shell().close("main"));
    EXPECT_EQ(f.program->run(), 0);
    f.program.reset();
  }
  EXPECT_TRUE(eventually([&] { return mark.holders().empty(); }, core::Deadline::after(std::chrono::seconds(5))))
      << "left behind: " << ::testing::PrintToString(mark.holders());

  // Started again on the same data: one program holds the data folder; a
  // further start hands over to it and ends.
  auto first = process::Child::spawn(real_program());
  ASSERT_TRUE(first) << first.error();
  process::LineReader first_log((*first)->take_stderr(), true);
  std::string log;
  ASSERT_TRUE(read_until(first_log, {"[desktop] window main is on screen", "[bridge] bootstrap_mark_renderer_ready from main"},
                         log))
      << log;
  auto second = process::Child::spawn(real_program());
  ASSERT_TRUE(second) << second.error();
  process::LineReader second_log((*second)->take_stderr(), true);
  auto started = std::chrono::steady_clock::now();
  auto handed = (*second)->wait(hang_deadline());
  std::cerr << "[first-hour] second start ended after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() << " ms\n";
  ASSERT_TRUE(handed) << "the second start runs on";
  std::string second_text;
  while (auto line = second_log.next_line(hang_deadline())) second_text += *line + "\n";
  std::cerr << "[first-hour] its log read after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() << " ms\n";
  EXPECT_EQ(handed->code, 0) << second_text;
  EXPECT_NE(second_text.find("handed over to the program already running"), std::string::npos) << second_text;
  EXPECT_EQ(second_text.find("created window main"), std::string::npos) << second_text;

  pump_for(std::chrono::milliseconds(500));
  screen_shot("started-again");
  // The window is titled by the workspace it shows.
  EXPECT_TRUE(eventually([] { return close_x_window_ending_with("Vantiro Code"); })) << "no window of the program on screen";
  auto status = (*first)->wait(hang_deadline());
  ASSERT_TRUE(status) << "the program runs on after its window closed";
  while (auto line = first_log.next_line(hang_deadline())) log += *line + "\n";
  EXPECT_EQ(status->code, 0) << log;
  EXPECT_TRUE(eventually([&] { return mark.holders().empty(); }, core::Deadline::after(std::chrono::seconds(5))))
      << "left behind: " << ::testing::PrintToString(mark.holders());
}

// Closing the window a moment after Claude answered, while the program still
// asks Claude for the conversation's context figure: nothing of the person's
// is at work, so the window quits without a question, and nothing is left.
TEST(FirstHour, ClosingRightAfterAnAnswerQuitsWithoutAsking) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ChildMark mark;
  ModelService model;
  env::ScopedOverrides agent_env;
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"}});
  TempDir work;
  const std::string name = work.path().filename().string();
  ProgramFixture f;
  {
    ASSERT_TRUE(f.program);
    ASSERT_TRUE(f.wait_for_page());
    PageDriver page(f);
    auto settings = f.page_call("get_app_settings", json::object());
    settings["claudeBin"] = claude.string();
    settings["defaultEngine"] = "claude";
    settings["defaultAccessMode"] = "current";
    f.page_call("update_app_settings", {{"settings", settings}});
    ASSERT_TRUE(page.reload());
    ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
    ASSERT_TRUE(page.fill("textbox", "Folder path", work.path().string(), "dialog", "Add workspace"));
    ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
    ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name)) << page.evaluate("document.body.innerText");

    model.enqueue(ModelReply::say({"Answered."}));
    ASSERT_TRUE(page.click("button", "New conversation"));
    ASSERT_TRUE(page.choose("Agent", "claude"));
    ASSERT_TRUE(page.choose("Access mode", "current"));
    ASSERT_TRUE(page.fill("textbox", "Message", "say it"));
    const std::size_t counted = model.token_counts();
    // From here the context probe's token count stays unanswered for longer
    // than the walk below takes.
    model.delay_token_counts(std::chrono::seconds(30));
    ASSERT_TRUE(page.click("button", "Send"));
    ASSERT_TRUE(log_shows(page, "Answered.")) << page.evaluate("document.body.innerText");
    ASSERT_TRUE(page.wait_gone("button", "Stop"));
    ASSERT_TRUE(pump_until([&] { return model.token_counts() > counted; })) << "no context probe ran";
    std::cerr << "[first-hour] token counts before the probe: " << counted << ", model requests: "
              << model.model_requests().size() << "\n";
    EXPECT_EQ(desktop_app::running_work(*f.program->state()), "") << "the probe counts as work in progress";

    ASSERT_TRUE(f.program->shell().close("main"));
    EXPECT_EQ(f.program->run(), 0);
    f.program.reset();
  }
  EXPECT_TRUE(eventually([&] { return mark.holders().empty(); }, core::Deadline::after(std::chrono::seconds(5))))
      << "left behind: " << ::testing::PrintToString(mark.holders());
}

// A program of one's own added in Settings → General and chosen there is what
// Home's main "Open in" starts, on the workspace's folder.
TEST(FirstHour, AnOpenInTargetAddedAndChosenInSettingsIsWhatHomeOpens) {
  FakeBin bin;
  auto claude = bin.add("claude", "echo '2.1.0 (Claude Code)'");
  auto opener = bin.add("orchard-opener", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/opened\"");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  auto settings = f.page_call("get_app_settings", json::object());
  settings["claudeBin"] = claude.string();
  settings["defaultEngine"] = "claude";
  f.page_call("update_app_settings", {{"settings", settings}});
  ASSERT_TRUE(page.reload());
  TempDir work;
  const std::string name = work.path().filename().string();
  ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
  ASSERT_TRUE(page.fill("textbox", "Folder path", work.path().string(), "dialog", "Add workspace"));
  ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name)) << page.evaluate("document.body.innerText");

  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.wait_for("region", "Open in")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Add a target", "region", "Open in"));
  // The new one is the seventh, after the six built-in targets.
  const std::string fresh = "Target 7: unnamed";
  ASSERT_TRUE(page.wait_for("group", fresh, "region", "Open in"));
  ASSERT_TRUE(page.fill("textbox", "Program to run", opener.string(), "group", fresh));
  ASSERT_TRUE(page.fill("textbox", "Arguments", "--new-window \"two words\"", "group", fresh));
  ASSERT_TRUE(page.click("radio", "Use for “Open in”", "group", fresh));
  ASSERT_TRUE(page.fill("textbox", "Name", "Orchard opener", "group", fresh));
  // A built-in one removed.
  ASSERT_TRUE(page.click("button", "Remove: Target 2: Cursor", "region", "Open in"));
  ASSERT_TRUE(page.click("button", "Save the targets", "region", "Open in"));
  ASSERT_TRUE(page.wait_for("status", "Saved.")) << page.evaluate("document.body.innerText");
  page.screenshot("open-targets");
  auto saved = f.page_call("get_app_settings", json::object());
  ASSERT_EQ(saved["openAppTargets"].size(), 6u) << saved["openAppTargets"].dump();
  EXPECT_EQ(saved["openAppTargets"][1].value("id", ""), "zed");
  const auto& mine = saved["openAppTargets"][5];
  EXPECT_EQ(mine.value("kind", ""), "command");
  EXPECT_EQ(mine.value("label", ""), "Orchard opener");
  EXPECT_EQ(mine["args"], json::array({"--new-window", "two words"}));
  EXPECT_EQ(saved.value("selectedOpenAppId", ""), mine.value("id", ""));

  // Home's main "Open in" is the chosen one, and runs it on the folder.
  ASSERT_TRUE(page.click("button", "Close", "dialog", "Settings"));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", name));
  ASSERT_TRUE(page.click("button", "Open in Orchard opener")) << page.evaluate("document.body.innerText");
  std::string opened;
  EXPECT_TRUE(pump_until([&] {
    opened = fs::exists(bin.dir() / "opened") ? read_file(bin.dir() / "opened") : "";
    return opened.find(work.path().string()) != std::string::npos;
  }));
  EXPECT_EQ(opened, "--new-window\ntwo words\n" + work.path().string() + "\n");
  page.screenshot("home-open-in");
}

// Where a saved token went, as the program answers it: the keyring when one
// answers on the session bus, else the private file it fell back to.
TEST(FirstHour, TheRemoteSettingsSayWhereTheTokenWasKept) {
  // A keyring the session bus starts may hold the token behind an unlock
  // prompt nobody answers; the note is checked for either place, so the save
  // does not wait the keyring's whole time.
  core::ScopedTimeoutOverride keyring(platform::kSecretServiceWait.name(), std::chrono::milliseconds(500));
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Remote", "navigation", "Settings"));
  ASSERT_TRUE(page.wait_for("status", "Where the tokens are kept", "region", "Remote"));
  const std::string note = "document.querySelector('[role=status][aria-label=\"Where the tokens are kept\"]')?.innerText ?? ''";
  // Nothing stored yet: the rule itself.
  EXPECT_NE(page.evaluate(note).find("Where no keyring answers"), std::string::npos) << page.evaluate(note);

  ASSERT_TRUE(page.fill("textbox", "Remote backend token", "a-token-for-the-walk", "region", "Remote"));
  ASSERT_TRUE(page.evaluate("(() => { const b = [...document.querySelectorAll('section[aria-label=\"Remote\"] button')]"
                            ".find(x => x.textContent === 'Save' && !x.disabled); b?.click(); return String(!!b); })()") ==
              "true");
  json storage;
  ASSERT_TRUE(pump_until([&] {
    storage = f.page_call("get_secret_storage", json::object());
    return storage.is_object() && storage.value("remoteBackendToken", json()).is_string();
  })) << storage.dump();
  const bool in_keyring = storage["remoteBackendToken"] == "keyring";
  const std::string expected = in_keyring ? "The remote backend's token is kept in the system keyring."
                                          : "The remote backend's token is kept in the file " + storage.value("file", "");
  std::string said;
  EXPECT_TRUE(pump_until([&] {
    said = page.evaluate(note);
    return said.find(expected) != std::string::npos;
  })) << said << "\nthe program answered " << storage.dump();
  EXPECT_NE(said.find("Saving other settings never asks the keyring."), std::string::npos) << said;
  EXPECT_EQ(said.find("web service"), std::string::npos) << "no web service token was stored: " << said;
  page.screenshot(in_keyring ? "token-in-keyring" : "token-in-file");
}

}  // namespace first_hour
}  // namespace tolvex::testing
