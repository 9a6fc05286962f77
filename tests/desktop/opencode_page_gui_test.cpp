// OpenCode's own services in the real window, with the real opencode against
// the loopback model service: the agent picked in the composer runs the turn,
// the session is exported from the conversation's menu and imported again;
// a turn running over a reload keeps its Stop; a model OpenCode refuses
// leaves a reloaded conversation its session; Settings → Agents shows
// OpenCode's figures, status, MCP servers (switched off one by one) and
// providers with a sign-in check; the editor asks OpenCode's language servers
// and says so where none takes the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "claude_program.h"
#include "page_driver.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/waits.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string body_text(PageDriver& page) { return page.evaluate("document.body.innerText"); }

// Whether the page's text comes to hold `text`.
bool shows(PageDriver& page, const std::string& text) {
  bool seen = false;
  eventually([&] { return seen = body_text(page).find(text) != std::string::npos; });
  return seen;
}

std::string checked(PageDriver& page, const std::string& name) {
  return page.evaluate("String(document.querySelector('input[aria-label=" + json_text(json(name)) + "]')?.checked)");
}

bool on_path(const std::string& program) {
  const std::string path = env::get_or("PATH", "");
  for (std::size_t start = 0; start <= path.size();) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::error_code ec;
    if (end > start && fs::exists(fs::path(path.substr(start, end - start)) / program, ec)) return true;
    start = end + 1;
  }
  return false;
}

// Whether some object of the document has `key` equal to `value`.
bool holds(const json& doc, const std::string& key, const std::string& value) {
  if (doc.is_object()) {
    for (const auto& [k, v] : doc.items())
      if ((k == key && v == value) || holds(v, key, value)) return true;
  } else if (doc.is_array()) {
    for (const auto& v : doc)
      if (holds(v, key, value)) return true;
  }
  return false;
}

// The program with OpenCode on the loopback model service and a workspace
// (with a Python file and a C file) added through the page.
struct OpenCodeWindow {
  ModelService model;
  GitRepo repo;
  ProgramFixture f;
  std::string name;

  bool start(const fs::path& opencode) {
    repo.write("a.py", "def greet():\n    return 1\n");
    repo.write("m.c", "int add(int a, int b) { return a + b; }\nint main(void) { return add(1, undefined_thing); }\n");
    repo.commit_all("first");
    if (!f.program) return false;
    auto setup = opencode_setup(f.home, model, opencode, {.work = repo.path()});
    // Language servers on (clangd is the one this machine has), and three
    // MCP servers: one that cannot start, one switched off in the file.
    auto config = json_of(read_file(repo.path() / "opencode.json"));
    config["lsp"] = true;
    config["mcp"] = {{"fs", {{"type", "local"}, {"command", {"/nonexistent/server"}}}},
                     {"github", {{"type", "local"}, {"command", {"python3", "x"}}, {"enabled", false}}}};
    write_file(repo.path() / "opencode.json", config.dump(2));
    std::vector<std::pair<std::string, std::optional<std::string>>> overrides;
    for (const auto& [key, value] : setup.env)
      if (key != "PATH") overrides.emplace_back(key, value);
    // The launcher finds node and its own program beside it.
    overrides.emplace_back("PATH", opencode.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
    env::apply_overrides(overrides);
    f.program->state()->app_settings.with([&](types::AppSettings& s) {
      s.opencode_enabled = true;
      s.default_engine = "opencode";
      s.default_access_mode = "current";
    });
    if (!f.wait_for_page()) return false;
    PageDriver page(f);
    name = repo.path().filename().string();
    return add_workspace_from_page(page, repo.path()) && page.wait_for("tab", "Home", "tablist", name);
  }
};

TEST(OpenCodeWindow, AgentPickedInTheComposerAndTheSessionExportedAndImported) {
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  OpenCodeWindow w;
  ASSERT_TRUE(w.start(opencode));
  PageDriver page(w.f);

  w.model.enqueue(ModelReply::say({"Planned ", "in the window."}));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "opencode"));
  // OpenCode's own agents, read from the program.
  ASSERT_TRUE(page.wait_for("combobox", "OpenCode agent"));
  ASSERT_TRUE(eventually([&] {
    return page.evaluate("String(!!document.querySelector('select[aria-label=\"OpenCode agent\"] option[value=\"plan\"]'))") == "true";
  })) << page.evaluate("document.querySelector('select[aria-label=\"OpenCode agent\"]')?.title ?? 'no picker'");
  ASSERT_TRUE(page.choose("OpenCode agent", "plan"));
  ASSERT_TRUE(page.fill("textbox", "Message", "say hello"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(shows(page, "Planned in the window.")) << body_text(page);
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_FALSE(page.screenshot("agent-picked").empty());

  // Exported from the conversation's menu: the session's messages ran as plan.
  const fs::path file = w.f.home.root() / "exported session.json";
  ASSERT_TRUE(page.click("button", "Conversation actions"));
  ASSERT_TRUE(page.click("menuitem", "Export OpenCode session…"));
  ASSERT_TRUE(page.fill("textbox", "Export file", file.string(), "dialog", "Export OpenCode session"));
  ASSERT_TRUE(page.click("button", "Export", "dialog", "Export OpenCode session"));
  ASSERT_TRUE(page.wait_for("status", "Exported to " + file.string(), "dialog", "Export OpenCode session")) << body_text(page);
  EXPECT_FALSE(page.screenshot("exported").empty());
  const auto exported = json_of(read_file(file));
  ASSERT_TRUE(exported.is_object()) << read_file(file);
  EXPECT_TRUE(holds(exported, "agent", "plan")) << read_file(file).substr(0, 4000);
  const std::string session = exported["info"].value("id", "");
  ASSERT_TRUE(session.starts_with("ses_")) << read_file(file).substr(0, 2000);
  ASSERT_TRUE(page.click("button", "Close", "dialog", "Export OpenCode session"));

  // Imported again: OpenCode names the session it holds.
  ASSERT_TRUE(page.click("button", "Conversation actions"));
  ASSERT_TRUE(page.click("menuitem", "Import OpenCode session…"));
  ASSERT_TRUE(page.fill("textbox", "File or link to import", file.string(), "dialog", "Import OpenCode session"));
  ASSERT_TRUE(page.click("button", "Import", "dialog", "Import OpenCode session"));
  ASSERT_TRUE(page.wait_for("status", "Imported session " + session + ".", "dialog", "Import OpenCode session"))
      << body_text(page);
  EXPECT_FALSE(page.screenshot("imported").empty());
  ASSERT_TRUE(page.click("button", "Open imported session", "dialog", "Import OpenCode session"));
  ASSERT_TRUE(page.wait_gone("dialog", "Import OpenCode session"));

  // Sharing runs a turn of the session with the share switch; sharing is
  // off in this configuration, so no link comes and the page says why.
  w.model.set_fallback(ModelReply::say({"Shared."}));
  ASSERT_TRUE(page.click("button", "Conversation actions"));
  ASSERT_TRUE(page.click("menuitem", "Share OpenCode session"));
  std::string outcome;
  ASSERT_TRUE(eventually([&] {
    auto text = body_text(page);
    for (const char* said : {"Shared: ", "OpenCode gave no share link.", "OpenCode's “share” failed: "})
      if (text.find(said) != std::string::npos) outcome = said;
    return !outcome.empty();
  })) << body_text(page);
  EXPECT_NE(outcome, "OpenCode's “share” failed: ") << body_text(page);
  EXPECT_FALSE(page.screenshot("shared").empty());

  // A file that is not there: OpenCode's refusal, said in the page's words.
  ASSERT_TRUE(page.click("button", "Conversation actions"));
  ASSERT_TRUE(page.click("menuitem", "Import OpenCode session…"));
  ASSERT_TRUE(page.fill("textbox", "File or link to import", (w.f.home.root() / "missing.json").string(), "dialog",
                        "Import OpenCode session"));
  ASSERT_TRUE(page.click("button", "Import", "dialog", "Import OpenCode session"));
  ASSERT_TRUE(shows(page, "OpenCode's “import” failed: ")) << body_text(page);
}

// A conversation reopened after a reload reads as it did live: the person's
// message and OpenCode's answer, read back from OpenCode's own store; and a
// turn running over a reload keeps its Stop, with a later message waiting.
TEST(OpenCodeWindow, AConversationReopenedAfterAReloadShowsItsMessagesAndARunningTurnItsStop) {
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  OpenCodeWindow w;
  ASSERT_TRUE(w.start(opencode));
  PageDriver page(w.f);

  w.model.enqueue(ModelReply::say({"Kept ", "for later."}));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "opencode"));
  // OpenCode sets up its store on its first run; the page's read of its
  // agents is that run here, and a turn started beside it could meet the
  // half-made store (OpenCode's own migration race).
  ASSERT_TRUE(eventually([&] {
    return page.evaluate("String(!!document.querySelector('select[aria-label=\"OpenCode agent\"] option[value=\"plan\"]'))") == "true";
  })) << page.evaluate("document.querySelector('select[aria-label=\"OpenCode agent\"]')?.title ?? 'no picker'");
  ASSERT_TRUE(page.fill("textbox", "Message", "say something to keep"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(shows(page, "Kept for later.")) << body_text(page);
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  // The open tab is kept by the session OpenCode named (its ids begin "ses")
  // before the page is reloaded.
  ASSERT_TRUE(pump_until([&] {
    auto layout = w.f.page_call("client_store_read", {{"store", "layout"}});
    return layout.is_object() && layout.dump().find(R"("sessionId":"ses)") != std::string::npos;
  })) << w.f.page_call("client_store_read", {{"store", "layout"}}).dump();

  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(page.wait_for("log", "Conversation")) << body_text(page);
  auto log = [&] { return page.evaluate("document.querySelector('[role=log][aria-label=Conversation]')?.innerText ?? ''"); };
  ASSERT_TRUE(eventually([&] { return log().find("Kept for later.") != std::string::npos; })) << body_text(page);
  EXPECT_NE(log().find("say something to keep"), std::string::npos) << log();
  EXPECT_EQ(log().find("Send a message to start."), std::string::npos) << log();
  EXPECT_FALSE(page.screenshot("reopened").empty());

  // A turn still running over a reload: "hold on" is answered by a stream
  // that sends nothing, so OpenCode tells the page nothing more of the turn.
  // After the reload the turn keeps its Stop and what it showed, and a
  // message sent meanwhile waits for it instead of running beside it.
  w.model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("hold on") != std::string::npos) return ModelReply::hold();
    return std::nullopt;
  });
  auto asked = [&] {
    auto requests = w.model.model_requests();
    return std::ranges::count_if(requests, [](const ModelRequest& r) { return r.user_text.find("hold on") != std::string::npos; });
  };
  ASSERT_TRUE(page.fill("textbox", "Message", "hold on"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.wait_for("button", "Stop"));
  ASSERT_TRUE(eventually([&] { return asked() > 0; }));
  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(eventually([&] { return log().find("Kept for later.") != std::string::npos; })) << body_text(page);
  EXPECT_TRUE(page.wait_for("button", "Stop")) << body_text(page);
  EXPECT_TRUE(eventually([&] { return log().find("hold on") != std::string::npos; })) << log();
  const std::string ready =
      "String([...document.querySelectorAll('[role=status]')].some((s) => s.textContent.trim() === 'Ready'))";
  EXPECT_EQ(page.evaluate(ready), "false") << body_text(page);
  const std::size_t before = w.model.model_requests().size();
  w.model.enqueue(ModelReply::say({"After ", "the stop."}));
  ASSERT_TRUE(page.fill("textbox", "Message", "say after the stop"));
  ASSERT_TRUE(page.click("button", "Send"));
  EXPECT_TRUE(page.wait_for("list", "Waiting for the turn to end")) << body_text(page);
  EXPECT_EQ(w.model.model_requests().size(), before) << "the second message ran beside the running turn";
  EXPECT_FALSE(page.screenshot("running-after-reload").empty());
  ASSERT_TRUE(page.click("button", "Stop"));
  // Once the stopped turn has ended, the waiting message goes out.
  EXPECT_TRUE(eventually([&] { return log().find("After the stop.") != std::string::npos; })) << body_text(page);
  EXPECT_TRUE(page.wait_gone("button", "Stop")) << body_text(page);
}

// A model OpenCode refuses, chosen after a reload in a conversation of
// earlier turns, then the field emptied: the conversation stays in its
// OpenCode session, whose history the next turn takes to the model, and a
// reload shows the earlier turns.
TEST(OpenCodeWindow, ARefusedModelAfterAReloadLeavesTheConversationItsHistory) {
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  OpenCodeWindow w;
  ASSERT_TRUE(w.start(opencode));
  PageDriver page(w.f);
  auto log = [&] { return page.evaluate("document.querySelector('[role=log][aria-label=Conversation]')?.innerText ?? ''"); };
  auto answered = [&](const std::string& text) {
    return eventually([&] { return log().find(text) != std::string::npos; }) && page.wait_gone("button", "Stop");
  };
  auto send = [&](const std::string& text) {
    return page.fill("textbox", "Message", text) && page.click("button", "Send");
  };

  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "opencode"));
  ASSERT_TRUE(eventually([&] {
    return page.evaluate("String(!!document.querySelector('select[aria-label=\"OpenCode agent\"] option[value=\"plan\"]'))") == "true";
  }));
  w.model.enqueue(ModelReply::say({"First answer."}));
  ASSERT_TRUE(send("first question"));
  ASSERT_TRUE(answered("First answer.")) << body_text(page);
  w.model.enqueue(ModelReply::say({"Second answer."}));
  ASSERT_TRUE(send("second question"));
  ASSERT_TRUE(answered("Second answer.")) << body_text(page);
  ASSERT_TRUE(pump_until([&] {
    auto layout = w.f.page_call("client_store_read", {{"store", "layout"}});
    return layout.is_object() && layout.dump().find(R"("sessionId":"ses)") != std::string::npos;
  }));
  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(answered("Second answer.")) << body_text(page);

  ASSERT_TRUE(page.fill("combobox", "Model", "openai/gpt-5.3-codex"));
  ASSERT_TRUE(send("refused question"));
  ASSERT_TRUE(shows(page, "OpenCode refused the model \"openai/gpt-5.3-codex\"")) << body_text(page);
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  ASSERT_TRUE(page.fill("combobox", "Model", ""));
  w.model.enqueue(ModelReply::say({"Fifth answer."}));
  ASSERT_TRUE(send("fifth question"));
  ASSERT_TRUE(answered("Fifth answer.")) << body_text(page);
  EXPECT_FALSE(page.screenshot("refused-model-history-kept").empty());
  auto requests = w.model.model_requests();
  ASSERT_FALSE(requests.empty());
  const auto& last = requests.back();
  EXPECT_NE(last.http.body.find("first question"), std::string::npos) << "the last turn went without its history";
  EXPECT_NE(last.http.body.find("fifth question"), std::string::npos);

  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(eventually([&] { return log().find("Fifth answer.") != std::string::npos; })) << body_text(page);
  EXPECT_NE(log().find("First answer."), std::string::npos) << log();
}

TEST(OpenCodeWindow, AgentPanelAndTheEditorsLanguageServers) {
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  OpenCodeWindow w;
  ASSERT_TRUE(w.start(opencode));
  PageDriver page(w.f);
  auto section = [&] { return page.evaluate("document.querySelector('section.opencode-panel')?.innerText ?? ''"); };

  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Agents", "navigation", "Settings"));
  ASSERT_TRUE(page.wait_for("region", "OpenCode"));
  page.evaluate("(document.querySelector('section.opencode-panel').scrollIntoView(), 'ok')");
  // The figures as OpenCode prints them, and its MCP servers as it reports them.
  ASSERT_TRUE(page.wait_for("region", "Usage figures", "region", "OpenCode")) << section();
  ASSERT_TRUE(eventually([&] { return section().find("OVERVIEW") != std::string::npos; })) << section();
  ASSERT_TRUE(page.wait_for("checkbox", "Use fs", "list", "MCP servers")) << section();
  EXPECT_EQ(checked(page, "Use fs"), "true");
  EXPECT_EQ(checked(page, "Use github"), "false");
  EXPECT_NE(section().find("error"), std::string::npos) << section();
  ASSERT_TRUE(page.click("checkbox", "Use fs", "list", "MCP servers"));
  ASSERT_TRUE(eventually([&] { return checked(page, "Use fs") == "false"; })) << section();
  // The provider of a model, and its sign-in.
  ASSERT_TRUE(page.fill("textbox", "Model", "fake/fake-model", "region", "OpenCode"));
  ASSERT_TRUE(page.click("button", "Refresh status", "region", "OpenCode"));
  ASSERT_TRUE(eventually([&] {
    return page.evaluate("document.querySelector('dl[aria-label=\"Status\"] dd')?.textContent ?? ''") == "fake";
  })) << section();
  ASSERT_TRUE(page.wait_for("combobox", "Provider to sign in to", "region", "OpenCode")) << section();
  ASSERT_TRUE(page.choose("Provider to sign in to", "anthropic", "region", "OpenCode"));
  ASSERT_TRUE(page.click("button", "Check sign-in", "region", "OpenCode"));
  ASSERT_TRUE(page.wait_for("status", "anthropic: Not signed in", "region", "OpenCode")) << section();
  EXPECT_FALSE(page.screenshot("agent-panel").empty());
  // The sign-in runs in a terminal window; with none on this machine the page
  // says so in its own words (where there is one, it would open).
  if (!on_path("x-terminal-emulator")) {
    ASSERT_TRUE(page.click("button", "Sign in…", "region", "OpenCode"));
    ASSERT_TRUE(eventually([&] {
      return section().find("No terminal window could be opened for the sign-in: No such file or folder") != std::string::npos;
    })) << section();
  }
  page.evaluate("(document.querySelector('[aria-label=\"MCP servers\"]').scrollIntoView(), 'ok')");
  EXPECT_FALSE(page.screenshot("agent-panel-mcp").empty());
  ASSERT_TRUE(page.click("button", "Close", "dialog", "Settings"));

  // The editor: no server for Python here, clangd for C.
  ASSERT_TRUE(page.click("button", w.name, "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("tab", "Files"));
  ASSERT_TRUE(page.click("treeitem", "a.py"));
  ASSERT_TRUE(page.click("button", "OpenCode language servers"));
  ASSERT_TRUE(shows(page, "No OpenCode language server handles this file.")) << body_text(page);
  EXPECT_FALSE(page.screenshot("lsp-none").empty());
  ASSERT_TRUE(page.click("treeitem", "m.c"));
  ASSERT_TRUE(page.wait_for("list", "Diagnostics", "region", "OpenCode language servers")) << body_text(page);
  ASSERT_TRUE(shows(page, "Use of undeclared identifier 'undefined_thing'")) << body_text(page);
  EXPECT_FALSE(page.screenshot("lsp-clangd").empty());
  // The position queries this OpenCode lacks are said to be missing.
  ASSERT_TRUE(page.click("button", "Go to definition", "region", "OpenCode language servers"));
  ASSERT_TRUE(shows(page, "This OpenCode has no Go to definition query.")) << body_text(page);

  // In Chinese.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "General", "navigation", "Settings"));
  ASSERT_TRUE(page.choose("Language", "zh", "dialog", "Settings"));
  ASSERT_TRUE(page.wait_for("button", "代理", "navigation", "设置")) << body_text(page);
  ASSERT_TRUE(page.click("button", "代理", "navigation", "设置"));
  ASSERT_TRUE(page.wait_for("region", "用量统计", "region", "OpenCode")) << body_text(page);
  page.evaluate("(document.querySelector('section.opencode-panel').scrollIntoView(), 'ok')");
  EXPECT_FALSE(page.screenshot("agent-panel-zh").empty());
  ASSERT_TRUE(page.click("button", "关闭", "dialog", "设置"));
  ASSERT_TRUE(page.click("treeitem", "a.py"));
  ASSERT_TRUE(shows(page, "没有 OpenCode 语言服务器处理此文件。")) << body_text(page);
  EXPECT_FALSE(page.screenshot("lsp-none-zh").empty());
}

}  // namespace
}  // namespace tolvex::testing
