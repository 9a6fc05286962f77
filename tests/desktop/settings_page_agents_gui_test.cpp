// The agents' own settings in the real window: Gemini's and OpenCode's
// program settings saved, reaching the engine and kept for the next start;
// a Claude provider added, asked for its service's models, moved, put into
// effect and removed; "always thinking" switched in Claude Code's settings;
// a workspace's Codex runtime pinned, unpinned and released from the pool.
#include <gtest/gtest.h>

#include <string>

#include "core/deadline.h"
#include "core/env.h"
#include "page_driver.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

// Visible text of the first settings section, read for checks and also printed when an assertion
// fails. With no section on the page the script yields an empty string instead of throwing, so a
// failing step can still print its message.
std::string section_text(PageDriver& page) {
  return page.evaluate("document.querySelector('section.settings-section')?.innerText ?? ''");
}

// Asks the native side through the page's command, not through the form, so a test compares what
// arrived there with what was typed. Indexing the returned temporary by a key gives null both for
// a null field and for an absent one.
nlohmann::json engine_config(ProgramFixture& f, const std::string& engine) {
  return f.page_call("get_engine_config", {{"engineType", engine}});
}

// Follows the settings round a full circle: the form saves them, the native side holds them, the
// page's client store keeps them, and after the native copy is emptied and the page reloaded they
// have to appear on the native side again.
TEST(SettingsPageAgents, ProgramSettingsReachTheEngineAndComeBackWhenThePageStarts) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  // Null before the first save, so the equality checked later can only come from this form.
  EXPECT_TRUE(engine_config(f, "opencode").is_null());
  PageDriver page(f);
  // The arguments are the role and name of the element, then the role and name of what contains
  // it. "Settings" is a button in the Workspaces navigation here, and the name of the navigation
  // that holds "Agents" in the next step.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Agents", "navigation", "Settings"));
  const std::string form = "OpenCode program settings";
  ASSERT_TRUE(page.fill("textbox", "Program path (OpenCode)", "/opt/opencode/bin/opencode", "form", form)) << section_text(page);
  ASSERT_TRUE(page.fill("textbox", "Extra arguments (OpenCode)", "--print-logs", "form", form));
  // The spaces round the model are deliberate: the expected object below holds "fake/fake-model"
  // without them, so the save has to trim the value.
  ASSERT_TRUE(page.fill("textbox", "Default model (OpenCode)", " fake/fake-model ", "form", form));
  ASSERT_TRUE(page.click("button", "Save", "form", form));
  // Saved, and said when a running agent takes the new program.
  const std::string applies =
      " A workspace where {} has run already keeps the program it started with until this application starts "
      "again; every other workspace uses the new one from its next message.";
  // Puts the engine's name in place of the "{}" in the shared sentence, so saved_for("Gemini")
  // begins "Saved. A workspace where Gemini has run already keeps". The sentence must keep its
  // "{}": without it find gives npos and replace throws.
  const auto saved_for = [&](const char* engine) {
    std::string text = "Saved." + applies;
    text.replace(text.find("{}"), 2, engine);
    return text;
  };
  ASSERT_TRUE(page.wait_for("status", saved_for("OpenCode"), "form", form)) << section_text(page);
  // The whole object is compared, so an extra or missing field fails too. The home folder was left
  // blank in the form and is expected as null, not as an empty string.
  const nlohmann::json saved{{"binPath", "/opt/opencode/bin/opencode"},
                             {"homeDir", nullptr},
                             {"customArgs", "--print-logs"},
                             {"defaultModel", "fake/fake-model"}};
  EXPECT_EQ(engine_config(f, "opencode"), saved);
  // Gemini's stays as it was: only the saved engine changes.
  EXPECT_TRUE(engine_config(f, "gemini").is_null());
  ASSERT_TRUE(page.fill("textbox", "Home folder (Gemini)", "/srv/gemini-home", "form", "Gemini program settings"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Gemini program settings"));
  ASSERT_TRUE(page.wait_for("status", saved_for("Gemini"), "form", "Gemini program settings"));
  EXPECT_EQ(engine_config(f, "gemini")["homeDir"], "/srv/gemini-home");
  // scrollIntoView returns undefined; the comma expression gives the script the string 'ok' as its
  // result instead.
  page.evaluate("(document.querySelector('form[aria-label=\"Gemini program settings\"]').scrollIntoView(), 'ok')");
  page.screenshot("program-settings");
  // The page's client store is written a moment after the change.
  ASSERT_TRUE(pump_until([&] {
    // The reload below throws away whatever the page holds in memory, so the store must have the
    // settings first. Gemini's were saved last, which is why its key is the one waited for;
    // engineConfigs is tested before it is indexed because it may not be there yet.
    auto doc = f.page_call("client_store_read", {{"store", "app"}});
    return doc.contains("engineConfigs") && doc["engineConfigs"].contains("gemini");
  }));

  // The native side keeps the configuration in memory only (a new start has
  // none); the page hands the saved one over again when it starts.
  f.page_call("set_engine_config", {{"engineType", "opencode"}, {"config", nlohmann::json::object()}});
  f.page_call("set_engine_config", {{"engineType", "gemini"}, {"config", nlohmann::json::object()}});
  // Shows that the native copy is really empty, so the values found after the reload must have
  // been sent by the page.
  ASSERT_EQ(engine_config(f, "opencode")["binPath"], nullptr);
  // The mark lives on the old document's window and disappears with it. Without it the poll below
  // could take the page that is about to go for the new one, since that page is ready as well.
  page.evaluate("(window.__oldPage = true, location.reload(), 'ok')");
  ASSERT_TRUE(pump_until([&] {
    auto fresh = f.program->shell().run_script(
        "main", "return String(!window.__oldPage && window.__TOLVEX_RENDERER_READY__ === true);");
    // A script that gave no result counts as "not yet", and the result is tested before it is
    // dereferenced.
    return fresh && *fresh == "true";
  }));
  // Polled, because the ready flag alone does not say that the page has already handed the
  // configurations over.
  ASSERT_TRUE(pump_until([&] { return engine_config(f, "opencode") == saved; })) << engine_config(f, "opencode");
  EXPECT_EQ(engine_config(f, "gemini")["homeDir"], "/srv/gemini-home");
}

// The names in the order the command lists them, so comparing the vector checks order and number
// as well as the names. A provider without a name shows up as an empty string instead of throwing.
std::vector<std::string> provider_names(ProgramFixture& f) {
  std::vector<std::string> names;
  for (const auto& p : f.page_call("vendor_get_claude_providers", nlohmann::json::object())) names.push_back(p.value("name", ""));
  return names;
}

// Two providers cover both outcomes of asking for models: Relay A points at the loopback service,
// which answers, and Relay B at an address where none is expected to. Later steps build on the
// order and the state left by earlier ones.
TEST(SettingsPageProviders, AClaudeProviderAddedAskedForModelsMovedUsedAndRemoved) {
  LoopbackHttpServer service;
  service.route("/v1/models", {.body = R"({"data":[{"id":"relay-opus"},{"id":"relay-haiku"},{"id":"relay-opus"}]})",
                               .headers = {{"Content-Type", "application/json"}}});
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Providers", "navigation", "Settings"));
  const std::string form = "Add Claude provider";
  // Stops at the first step that fails and returns false. The button and the form share one name
  // and are told apart by role. The wait for the row's Remove button means the provider is in the
  // list before the caller reads the stored ones.
  auto add = [&](const std::string& name, const std::string& url, const std::string& key) {
    if (!page.click("button", "Add Claude provider", "region", "Providers")) return false;
    return page.fill("textbox", "Name", name, "form", form) && page.fill("textbox", "Base URL", url, "form", form) &&
           page.fill("textbox", "API key", key, "form", form) && page.click("button", "Save", "form", form) &&
           page.wait_for("button", "Remove " + name, "list", "Claude providers");
  };
  ASSERT_TRUE(add("Relay A", service.url(), "sk-relay-a-0123456789")) << section_text(page);
  ASSERT_TRUE(add("Relay B", "http://127.0.0.1:9", "sk-relay-b-0123456789")) << section_text(page);
  // The first entry was not added by this test, so there are three in all and Relay A is at index
  // 1.
  EXPECT_EQ(provider_names(f), (std::vector<std::string>{"Local settings.json", "Relay A", "Relay B"}));
  auto stored = f.page_call("vendor_get_claude_providers", nlohmann::json::object());
  ASSERT_EQ(stored.size(), 3u);
  // Exactly these two variables and no others: the form's Base URL and API key are stored as
  // entries of the provider's env object.
  EXPECT_EQ(stored[1]["settingsConfig"]["env"],
            (nlohmann::json{{"ANTHROPIC_BASE_URL", service.url()}, {"ANTHROPIC_AUTH_TOKEN", "sk-relay-a-0123456789"}}));

  // Moving up swaps the row with the one above it: Local, A, B becomes Local, B, A. The click does
  // not wait for the native side, hence the poll.
  ASSERT_TRUE(page.click("button", "Move up Relay B", "list", "Claude providers"));
  ASSERT_TRUE(pump_until([&] { return provider_names(f) == std::vector<std::string>{"Local settings.json", "Relay B", "Relay A"}; }))
      << json_text(nlohmann::json(provider_names(f)));

  // The service's list, asked for with the stored key; repeats left out.
  ASSERT_TRUE(page.click("button", "Fetch models Relay A", "list", "Claude providers"));
  ASSERT_TRUE(page.wait_for("region", "Models of Relay A", "list", "Claude providers")) << section_text(page);
  auto models = page.evaluate("document.querySelector('[aria-label=\"Models of Relay A\"]').innerText");
  EXPECT_NE(models.find("relay-opus"), std::string::npos) << models;
  EXPECT_NE(models.find("relay-haiku"), std::string::npos) << models;
  // The region also names the full address that was asked, the base URL with /v1/models added.
  EXPECT_NE(models.find(service.url("/v1/models")), std::string::npos) << models;
  // Has to stop the test when nothing was received, since back() on an empty list is undefined.
  ASSERT_FALSE(service.requests().empty());
  // The key that was stored as ANTHROPIC_AUTH_TOKEN goes out to the service in the x-api-key
  // header.
  EXPECT_EQ(service.requests().back().header("x-api-key"), "sk-relay-a-0123456789");
  // A service that does not answer says so at the provider.
  ASSERT_TRUE(page.click("button", "Fetch models Relay B", "list", "Claude providers"));
  // Only the fixed beginning of the message is matched; what follows it depends on how the
  // connection failed.
  ASSERT_TRUE(pump_until([&] { return section_text(page).find("Failed to fetch models: ") != std::string::npos; }))
      << section_text(page);

  ASSERT_TRUE(page.click("button", "Use Relay A", "list", "Claude providers"));
  ASSERT_TRUE(pump_until([&] {
    // Both the name and the address are waited for, so a panel that still shows the previous
    // configuration does not pass.
    auto shown = page.evaluate("document.querySelector('dl[role=region]')?.innerText ?? ''");
    return shown.find("Relay A") != std::string::npos && shown.find(service.url()) != std::string::npos;
  })) << section_text(page);
  EXPECT_TRUE(page.wait_for("region", "Claude Code's current configuration", "region", "Providers"));
  auto current = f.page_call("vendor_get_current_claude_config", nlohmann::json::object());
  EXPECT_EQ(current["providerName"], "Relay A") << current;
  EXPECT_EQ(section_text(page).find("sk-relay-a-0123456789"), std::string::npos);

  // Off to begin with, so the true that is polled for below is the work of the click.
  EXPECT_EQ(f.page_call("vendor_get_claude_always_thinking_enabled", nlohmann::json::object()), false);
  ASSERT_TRUE(page.click("checkbox", "Always thinking (extended thinking in every Claude Code turn)", "region", "Providers"));
  ASSERT_TRUE(pump_until([&] { return f.page_call("vendor_get_claude_always_thinking_enabled", nlohmann::json::object()) == true; }));
  page.screenshot("claude-providers");

  ASSERT_TRUE(page.click("button", "Remove Relay B", "list", "Claude providers"));
  // Removal is confirmed in a dialog, and the dialog and its button are both called "Remove". The
  // provider goes only after this second click, so the wait for its row comes after it.
  ASSERT_TRUE(page.click("button", "Remove", "dialog", "Remove"));
  ASSERT_TRUE(page.wait_gone("button", "Remove Relay B", "list", "Claude providers"));
  EXPECT_EQ(provider_names(f), (std::vector<std::string>{"Local settings.json", "Relay A"}));
  page.screenshot("claude-provider-removed");
}

// Takes a new snapshot at each call, so it can be polled. It asks the native side and does not
// depend on what the page has drawn.
nlohmann::json pool_rows(ProgramFixture& f) { return f.page_call("get_runtime_pool_snapshot", nlohmann::json::object())["rows"]; }

// Needs a real codex program, whose path the macro puts into `codex`. A conversation is held first
// so that the pool has a runtime to pin; the model's answers come from the local ModelService.
TEST(SettingsPageCodex, AWorkspacesRuntimeIsPinnedAndReleasedFromThePool) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ModelService model;
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  const auto codex_env = codex_setup(f.home, model, codex).env;
  // Set before the conversation starts Codex, so that the child can inherit them. The program's
  // own folder goes first on PATH: with codex in /opt/x and no PATH set, the result is
  // /opt/x:/usr/bin:/bin.
  env::apply_overrides({{"CODEX_HOME", codex_env.at("CODEX_HOME")},
                        {"FAKE_API_KEY", codex_env.at("FAKE_API_KEY")},
                        {"PATH", codex.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin")}});
  f.program->state()->app_settings.with([&](types::AppSettings& s) { s.codex_bin = codex.string(); });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  // The workspace takes its name from the last part of the folder's path, and that name is part of
  // the button labels below, such as "Pin" followed by the name.
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
  ASSERT_TRUE(page.fill("textbox", "Folder path", repo.path().string(), "dialog", "Add workspace"));
  ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));
  // Queued before the message is sent, so the reply is ready when Codex asks for it. It is given
  // in two pieces, and the page has to show them joined as "Codex is up."
  model.enqueue(ModelReply::say({"Codex ", "is up."}));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "codex"));
  ASSERT_TRUE(page.fill("textbox", "Message", "say hello"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(pump_until([&] { return page.evaluate("document.body.innerText").find("Codex is up.") != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  // No Stop button means the turn is over. The release at the end counts on an idle runtime.
  ASSERT_TRUE(page.wait_gone("button", "Stop"));

  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Codex", "navigation", "Settings"));
  ASSERT_TRUE(page.wait_for("button", "Pin " + name, "region", "Codex"))
      << section_text(page) << "\nrows: " << pool_rows(f);
  ASSERT_TRUE(page.click("button", "Pin " + name, "region", "Codex"));
  ASSERT_TRUE(page.wait_for("button", "Unpin " + name, "region", "Codex")) << section_text(page);
  auto rows = pool_rows(f);
  // Must hold before rows[0] is read; one workspace has spoken with Codex, so one row is expected.
  ASSERT_EQ(rows.size(), 1u) << rows;
  EXPECT_EQ(rows[0]["pinned"], true);
  EXPECT_TRUE(rows[0]["pid"].is_number()) << rows;
  page.screenshot("runtime-pinned");
  // Diagnostics list the Claude, Gemini and OpenCode children the program
  // holds (Codex's are the pool's): none here.
  ASSERT_TRUE(page.click("button", "Diagnostics", "navigation", "Settings"));
  // The page's own health reads as sentences: this window answers its
  // heartbeat, and the platform's missing failure hook is said in words.
  ASSERT_TRUE(page.wait_for("list", "Renderer health", "region", "Diagnostics")) << section_text(page);
  auto health = page.evaluate("document.querySelector('ul[aria-label=\"Renderer health\"]').innerText");
  // The sentence has to be there and the raw field names must not be, which is what the two checks
  // after this one look for.
  EXPECT_NE(health.find("Main window: responding"), std::string::npos) << health;
  EXPECT_EQ(health.find("heartbeat_missed"), std::string::npos) << health;
  EXPECT_EQ(health.find("appScope"), std::string::npos) << health;
  page.screenshot("diagnostics-renderer-health");
  ASSERT_TRUE(page.click("button", "Show agent processes", "region", "Diagnostics"));
  ASSERT_TRUE(page.wait_for("region", "Agent processes", "region", "Diagnostics")) << section_text(page);
  auto processes = page.evaluate("document.querySelector('pre[aria-label=\"Agent processes\"]').innerText");
  EXPECT_NE(processes.find("totalActiveProcessCount: 0"), std::string::npos) << processes;
  ASSERT_TRUE(page.click("button", "Codex", "navigation", "Settings"));
  ASSERT_TRUE(page.click("button", "Unpin " + name, "region", "Codex"));
  ASSERT_TRUE(page.wait_for("button", "Pin " + name, "region", "Codex"));
  // The native row is read only after the page offers "Pin" again, so the change has been made by
  // then.
  EXPECT_EQ(pool_rows(f)[0]["pinned"], false);
  // Released while idle: the pass after the action stops it.
  ASSERT_TRUE(page.click("button", "Release " + name, "region", "Codex"));
  ASSERT_TRUE(pump_until([&] { return pool_rows(f).empty(); })) << pool_rows(f);
  // The pool is already empty on the native side; the refresh makes the page ask again, so that
  // its own text can be checked as well.
  ASSERT_TRUE(page.click("button", "Refresh runtimes", "region", "Codex"));
  ASSERT_TRUE(pump_until([&] { return section_text(page).find("No agent runtime is running.") != std::string::npos; }))
      << section_text(page);
  page.screenshot("runtime-released");
}

}  // namespace
}  // namespace tolvex::testing
