// The companion tools in the real window, used the way a person does: a scan
// of a small project shows its counts, a note card with an image is made,
// found and deleted, a kanban card is made and opens its conversation, the
// chat streams an answer from a loopback model service, the Browser Dock
// opens a loopback page and refuses a private address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <future>
#include <mutex>
#include <optional>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/file_io.h"
#include "dictation/micro_model.h"
#include "dictation/pulse_server.h"
#include "page_driver.h"
#include "state/app_state.h"
#include "support/fake_bin.h"
#include "support/file_audio_input.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/loopback_http.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

// A workspace added through the page, its tools row shown.
struct CompanionBench {
  GitRepo repo;
  FakeBin bin;
  ProgramFixture f;
  std::string name;

  // The agent is a stand-in that only answers its version unless a real
  // claude is given.
  explicit CompanionBench(std::optional<std::filesystem::path> real_claude = std::nullopt) {
    repo.write("src/app.ts", "import { helper } from \"./helper\";\nexport const run = () => helper();\n");
    repo.write("src/helper.ts", "export function helper() { return 1; }\n");
    repo.write("src/helper.test.ts", "import { helper } from \"./helper\";\nhelper();\n");
    repo.write("README.md", "# fixture\n");
    repo.must_git({"add", "."});
    repo.must_git({"commit", "-q", "-m", "first"});
    auto claude = real_claude ? *real_claude : bin.add("claude", "echo '2.1.0 (Claude Code)'");
    if (!f.program) return;
    f.program->state()->app_settings.with([&](types::AppSettings& s) {
      s.claude_bin = claude.string();
      s.default_engine = "claude";
      // As root claude refuses to skip its permission checks.
      s.default_access_mode = "current";
    });
    name = repo.path().filename().string();
  }

  bool add(PageDriver& page) {
    return f.wait_for_page() && page.wait_for("navigation", "Workspaces") &&
           page.click("button", "Add workspace", "navigation", "Workspaces") &&
           page.fill("textbox", "Folder path", repo.path().string(), "dialog", "Add workspace") &&
           page.click("button", "Add", "dialog", "Add workspace") && page.wait_for("navigation", "Tools");
  }
};

// The visible text of the element of that role and name ("" when none).
std::string text_of(PageDriver& page, const std::string& role, const std::string& name) {
  return page.evaluate("(window.__driver.find(" + json_text(nlohmann::json(role)) + ", " + json_text(nlohmann::json(name)) +
                       ")?.innerText ?? '').replace(/\\s+/g, ' ')");
}

bool wait_text(PageDriver& page, const std::string& role, const std::string& name, const std::string& part) {
  return pump_until([&] { return text_of(page, role, name).find(part) != std::string::npos; });
}

TEST(CompanionTools, AScanShowsTheProjectsCountsAndAChangedFilesImpact) {
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");
  page.screenshot("tools");

  ASSERT_TRUE(page.click("button", "Project map", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "Scan"));
  ASSERT_TRUE(page.wait_for("region", "Counts")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("status", "Scanning the project…"));
  const std::string counts = text_of(page, "region", "Counts");
  // Four files; two exported symbols; the imports and the test give six relations.
  EXPECT_NE(counts.find("Files 4 Symbols 2 Relations 6"), std::string::npos) << counts;
  page.screenshot("scanned");

  // The helper's impact reaches the file that imports it and its test.
  ASSERT_TRUE(page.fill("textbox", "Changed file", "src/helper.ts", "region", "Impact"));
  ASSERT_TRUE(page.click("button", "Show impact", "region", "Impact"));
  ASSERT_TRUE(wait_text(page, "list", "Changed", "src/helper.ts")) << text_of(page, "region", "Impact");
  EXPECT_TRUE(wait_text(page, "list", "Directly affected", "src/app.ts")) << text_of(page, "region", "Impact");
  page.screenshot("impact");

  // An edit after the scan makes it stale.
  w.repo.write("src/helper.ts", "export function helper() { return 2; }\n");
  ASSERT_TRUE(page.click("tab", "Home"));
  ASSERT_TRUE(page.click("tab", "Project map"));
  EXPECT_TRUE(wait_text(page, "region", "Counts", "Stale")) << text_of(page, "region", "Counts");
  page.screenshot("stale");

  // The map's documents: one edited and saved, a second save backs the
  // first up, and text that is not JSON is refused before anything is written.
  const auto workspaces = w.f.page_call("list_workspaces", nlohmann::json::object());
  ASSERT_EQ(workspaces.size(), 1u);
  const auto map = w.f.page_call("project_map_read", {{"workspaceId", workspaces[0]["id"]}});
  const std::filesystem::path dir = map.value("storageDir", "");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(page.choose("Document", "profile.json", "region", "Map documents"));
  ASSERT_TRUE(page.fill("textbox", "Text of profile.json", R"({"name": "fixture"})", "region", "Map documents"));
  ASSERT_TRUE(page.click("button", "Save document", "region", "Map documents"));
  ASSERT_TRUE(page.wait_for("status", "Saved profile.json.", "region", "Map documents")) << text_of(page, "region", "Map documents");
  EXPECT_EQ(json_of(read_file(dir / "profile.json")), json_of(R"({"name": "fixture"})"));
  EXPECT_EQ(json_of(read_file(dir / "manifest.json"))["storageKey"], map["storageKey"]);
  ASSERT_TRUE(page.fill("textbox", "Text of profile.json", R"({"name": "second"})", "region", "Map documents"));
  ASSERT_TRUE(page.click("button", "Save document", "region", "Map documents"));
  ASSERT_TRUE(page.wait_for("status", "Saved profile.json.", "region", "Map documents"));
  EXPECT_EQ(json_of(read_file(dir / "profile.json"))["name"], "second");
  std::vector<std::string> backed_up;
  for (const auto& b : std::filesystem::directory_iterator(dir / "backups"))
    if (std::filesystem::exists(b.path() / "profile.json")) backed_up.push_back(read_file(b.path() / "profile.json"));
  ASSERT_EQ(backed_up.size(), 1u);
  EXPECT_EQ(json_of(backed_up[0])["name"], "fixture");
  ASSERT_TRUE(page.fill("textbox", "Text of profile.json", "{broken", "region", "Map documents"));
  ASSERT_TRUE(page.click("button", "Save document", "region", "Map documents"));
  ASSERT_TRUE(wait_text(page, "region", "Map documents", "Not valid JSON"));
  EXPECT_EQ(json_of(read_file(dir / "profile.json"))["name"], "second");
  page.screenshot("map-documents");

  ASSERT_TRUE(page.click("button", "Clear"));
  ASSERT_TRUE(page.click("button", "Clear", "dialog", "Clear the project map"));
  ASSERT_TRUE(page.wait_for("button", "Scan"));
  EXPECT_TRUE(page.wait_gone("region", "Counts"));

  // In Chinese, the panel's own texts follow.
  ASSERT_TRUE(page.click("button", "Scan"));
  ASSERT_TRUE(page.wait_for("region", "Counts"));
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.choose("Language", "zh", "dialog", "Settings"));
  ASSERT_TRUE(page.wait_for("navigation", "工作区"));
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))"),
            "true");
  EXPECT_TRUE(page.wait_for("button", "扫描"));
  EXPECT_TRUE(page.wait_for("region", "统计"));
  EXPECT_TRUE(page.wait_for("tab", "项目地图"));
  page.screenshot("chinese");
}

// The relationship scan's context pack corrected by hand: stored by the
// native side, read back into the tool, and text that is not JSON refused
// before anything is written.
TEST(CompanionTools, TheContextPackEditedInTheProjectMapIsStored) {
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Project map", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "Scan"));
  ASSERT_TRUE(page.wait_for("region", "Relationship files")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("status", "Scanning the project…"));
  const auto ws = w.f.page_call("list_workspaces", nlohmann::json::object())[0]["id"];
  auto pack = w.f.page_call("project_map_relationship_read", {{"workspaceId", ws}})["contextPack"];
  ASSERT_TRUE(pack.is_object()) << pack;
  pack["mustReadFiles"] = {"README.md", "src/helper.ts"};

  const std::string files = "Relationship files";
  const std::string box = "Contents of context-packs/latest.json";
  ASSERT_TRUE(page.fill("textbox", box, "{ not json", "region", files));
  ASSERT_TRUE(page.click("button", "Save the file", "region", files));
  EXPECT_TRUE(wait_text(page, "region", files, "Not valid JSON")) << text_of(page, "region", files);
  ASSERT_TRUE(page.fill("textbox", box, pack.dump(2), "region", files));
  ASSERT_TRUE(page.click("button", "Save the file", "region", files));
  ASSERT_TRUE(page.wait_for("status", "Saved context-packs/latest.json.", "region", files)) << text_of(page, "region", files);
  EXPECT_TRUE(wait_text(page, "list", "Read first", "README.md")) << page.evaluate("document.body.innerText");
  auto stored = w.f.page_call("project_map_relationship_read", {{"workspaceId", ws}})["contextPack"]["mustReadFiles"];
  EXPECT_EQ(stored, nlohmann::json({"README.md", "src/helper.ts"})) << stored;
  page.screenshot("context-pack");
}

TEST(CompanionTools, ANoteWithAnImageIsMadeFoundAndDeletedAndMemoryKeepsANote) {
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");

  ASSERT_TRUE(page.click("button", "Notes", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "New note"));
  ASSERT_TRUE(page.fill("textbox", "Title", "Release checklist", "dialog", "New note"));
  ASSERT_TRUE(page.fill("textbox", "Note text (Markdown)", "- tag the build\n- **announce**", "dialog", "New note"));
  // A one-pixel PNG, as a person would pick it.
  EXPECT_EQ(page.evaluate(
                "(() => { const b = atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==');"
                " const bytes = Uint8Array.from(b, (c) => c.charCodeAt(0)); const dt = new DataTransfer();"
                " dt.items.add(new File([bytes], 'dot.png', {type: 'image/png'}));"
                " const input = document.querySelector('[role=dialog] input[type=file]'); input.files = dt.files;"
                " input.dispatchEvent(new Event('change', {bubbles: true})); return 'ok'; })()"),
            "ok");
  ASSERT_TRUE(page.wait_for("button", "Remove image dot.png", "dialog", "New note"));
  page.screenshot("note-editor");
  ASSERT_TRUE(page.click("button", "Save", "dialog", "New note"));
  ASSERT_TRUE(page.wait_for("listitem", "Release checklist")) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(wait_text(page, "listitem", "Release checklist", "1 image"));

  ASSERT_TRUE(page.click("button", "New note"));
  ASSERT_TRUE(page.fill("textbox", "Title", "Groceries", "dialog", "New note"));
  ASSERT_TRUE(page.click("button", "Save", "dialog", "New note"));
  ASSERT_TRUE(page.wait_for("listitem", "Groceries"));
  ASSERT_TRUE(page.fill("textbox", "Search notes", "announce"));
  ASSERT_TRUE(page.wait_gone("listitem", "Groceries"));
  EXPECT_TRUE(page.wait_for("listitem", "Release checklist"));
  page.screenshot("note-found");

  ASSERT_TRUE(page.click("button", "Delete Release checklist"));
  ASSERT_TRUE(page.click("button", "Delete", "dialog", "Delete note"));
  ASSERT_TRUE(page.wait_gone("listitem", "Release checklist"));
  EXPECT_TRUE(page.wait_for("status", "No note matches."));

  // Memory: a note added, then found by its words.
  ASSERT_TRUE(page.click("tab", "Home"));
  ASSERT_TRUE(page.click("button", "Memory", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "Add note"));
  ASSERT_TRUE(page.fill("textbox", "Title", "Build uses ninja", "dialog", "New memory note"));
  ASSERT_TRUE(page.fill("textbox", "Text", "Configure with cmake -G Ninja.", "dialog", "New memory note"));
  ASSERT_TRUE(page.click("button", "Save", "dialog", "New memory note"));
  ASSERT_TRUE(page.wait_for("listitem", "Build uses ninja")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.fill("textbox", "Search memory", "cmake"));
  EXPECT_TRUE(page.wait_for("listitem", "Build uses ninja"));
  page.screenshot("memory");

  // A canvas with one note, kept through a reopening.
  ASSERT_TRUE(page.click("tab", "Home"));
  ASSERT_TRUE(page.click("button", "Canvas", "navigation", "Tools"));
  ASSERT_TRUE(page.fill("textbox", "Canvas name", "Architecture"));
  ASSERT_TRUE(page.click("button", "New canvas"));
  ASSERT_TRUE(page.click("button", "Add note", "region", "Architecture"));
  ASSERT_TRUE(page.fill("textbox", "Note text", "API gateway", "region", "Architecture"));
  EXPECT_EQ(page.evaluate("document.activeElement.blur(), 'ok'"), "ok");
  ASSERT_TRUE(page.wait_for("status", "Saved", "region", "Architecture"));
  ASSERT_TRUE(page.click("tab", "Home"));
  ASSERT_TRUE(page.click("tab", "Canvas"));
  ASSERT_TRUE(page.click("button", "Open Architecture"));
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("[...document.querySelectorAll('textarea')].some((t) => t.value === 'API gateway')") == "true";
  })) << page.evaluate("document.body.innerText");
  page.screenshot("canvas");
}

TEST(CompanionTools, AKanbanCardIsKeptAndTheChatStreamsAnAnswer) {
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");

  ASSERT_TRUE(page.click("button", "Kanban", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "New card"));
  ASSERT_TRUE(page.fill("textbox", "Title", "Fix the login page", "dialog", "New card"));
  ASSERT_TRUE(page.click("button", "Create", "dialog", "New card"));
  ASSERT_TRUE(page.wait_for("listitem", "Fix the login page", "list", "To do"));
  EXPECT_TRUE(wait_text(page, "status", "State of Fix the login page", "Not started"));
  page.screenshot("kanban");

  ModelService model;
  model.set_title_requests(false);
  model.enqueue(ModelReply::say({"Hel", "lo ", "there"}));
  ASSERT_TRUE(page.click("tab", "Home"));
  ASSERT_TRUE(page.click("button", "Chat", "navigation", "Tools"));
  ASSERT_TRUE(page.fill("textbox", "Service address", model.base_url(), "form", "Model service"));
  ASSERT_TRUE(page.fill("textbox", "Model", "m", "form", "Model service"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Model service"));
  ASSERT_TRUE(page.fill("textbox", "Chat message", "Say hello"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(wait_text(page, "log", "Chat", "Hello there")) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(page.wait_gone("status", "Answering…"));
  EXPECT_TRUE(page.wait_for("button", "Say hello"));
  page.screenshot("chat");

  // An answer that would take an hour stops at once.
  model.enqueue(ModelReply::say({"Slow", " answer"}).slow(std::chrono::hours(1)));
  ASSERT_TRUE(page.fill("textbox", "Chat message", "Take your time"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.click("button", "Stop"));
  EXPECT_TRUE(page.wait_gone("status", "Answering…"));
  EXPECT_TRUE(page.wait_for("button", "Send"));

  // Mail sessions: none yet, and the inbox check says why it cannot run.
  ASSERT_TRUE(page.click("tab", "Home"));
  ASSERT_TRUE(page.click("button", "Mail sessions", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "Check inbox"));
  const std::string alert = "document.querySelector('[role=alert]')?.innerText ?? ''";
  ASSERT_TRUE(pump_until([&] { return page.evaluate(alert).find("inbound listener is disabled") != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  page.screenshot("mail");
}

// A card's conversation with the real claude against the loopback model
// service: the card starts it, shows it beside the board, and its state
// follows the turn; the pane's width is kept with the layout; a card asked
// to run in a worktree gets one of its own.
TEST(CompanionKanban, ACardStartsItsClaudeConversationAndFollowsItsTurn) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  // A worktree starts its workspace's Codex app-server.
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ModelService model;
  env::ScopedOverrides saved;
  CompanionBench w(claude);
  ASSERT_TRUE(w.f.program);
  // Codex's own home, whose provider nothing answers: the handshake needs no model.
  w.f.home.write("home/.codex/config.toml",
                 "model = \"gpt-5.5\"\nmodel_provider = \"fake\"\n[model_providers.fake]\nname = \"Fake\"\n"
                 "base_url = \"http://127.0.0.1:9/v1\"\nwire_api = \"responses\"\n");
  w.f.program->state()->app_settings.with([&](types::AppSettings& s) { s.codex_bin = codex.string(); });
  // After the program's start, which takes PATH from the login shell: the
  // agent's children inherit these.
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"},
                        {"PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin")}});
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");

  ASSERT_TRUE(page.click("button", "Kanban", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "New card"));
  ASSERT_TRUE(page.fill("textbox", "Title", "Fix the login page", "dialog", "New card"));
  ASSERT_TRUE(page.fill("textbox", "What the agent should do", "Say what is wrong.", "dialog", "New card"));
  ASSERT_TRUE(page.click("button", "Create", "dialog", "New card"));
  ASSERT_TRUE(page.wait_for("listitem", "Fix the login page", "list", "To do"));

  // Paced, so the turn is still running once the model was asked.
  model.enqueue(ModelReply::say({"The form ", "posts to the wrong URL."}).slow(std::chrono::seconds(1)));
  ASSERT_TRUE(page.click("button", "Start conversation", "listitem", "Fix the login page"));
  ASSERT_TRUE(page.wait_for("listitem", "Fix the login page", "list", "In progress"));
  ASSERT_TRUE(model.wait_for_model_requests(1, core::Deadline::after(kHangBound.get())))
      << page.evaluate("document.body.innerText");
  EXPECT_TRUE(wait_text(page, "status", "State of Fix the login page", "Working"));
  page.screenshot("card-running");
  const std::string pane = "Conversation of Fix the login page";
  ASSERT_TRUE(wait_text(page, "region", pane, "The form posts to the wrong URL.")) << text_of(page, "region", pane);
  EXPECT_TRUE(wait_text(page, "status", "State of Fix the login page", "Done")) << text_of(page, "listitem", "Fix the login page");
  // The finished card moves on from In progress.
  EXPECT_TRUE(page.wait_for("listitem", "Fix the login page", "list", "Done")) << page.evaluate("document.body.innerText");
  EXPECT_NE(model.model_requests().front().user_text.find("Say what is wrong."), std::string::npos);
  page.screenshot("card-done");

  // The pane grows with the keyboard on its edge; the width is kept in the
  // layout store and comes back after a reload.
  const std::string width = "window.__driver.find('separator', 'Conversation width')?.getAttribute('aria-valuenow') ?? ''";
  EXPECT_EQ(page.evaluate("window.__driver.find('separator', 'Conversation width').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'ArrowLeft', shiftKey: true, bubbles: true}))"),
            "true");
  EXPECT_TRUE(pump_until([&] { return page.evaluate(width) == "560"; })) << page.evaluate(width);
  ASSERT_TRUE(pump_until([&] {
    auto layout = w.f.page_call("client_store_read", {{"store", "layout"}});
    return layout.is_object() && layout.value("kanbanConversationWidth", 0) == 560;
  }));
  EXPECT_EQ(page.evaluate("location.reload(), 'ok'"), "ok");
  ASSERT_TRUE(w.f.wait_for_page());
  ASSERT_TRUE(page.click("button", "Kanban", "navigation", "Tools")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Open conversation", "listitem", "Fix the login page"))
      << page.evaluate("document.body.innerText");
  EXPECT_TRUE(pump_until([&] { return page.evaluate(width) == "560"; })) << page.evaluate(width);
  // The reopened conversation is the card's session, read back from its transcript.
  EXPECT_TRUE(wait_text(page, "region", pane, "The form posts to the wrong URL.")) << text_of(page, "region", pane);
  EXPECT_TRUE(wait_text(page, "status", "State of Fix the login page", "Done"));

  // A card started in a worktree of its own.
  ASSERT_TRUE(page.click("button", "New card"));
  ASSERT_TRUE(page.fill("textbox", "Title", "Tidy the styles", "dialog", "New card"));
  ASSERT_TRUE(page.click("checkbox", "In a new worktree", "dialog", "New card"));
  ASSERT_TRUE(page.click("button", "Start conversation", "dialog", "New card"));
  ASSERT_TRUE(wait_text(page, "status", "State of Tidy the styles", "worktree")) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(wait_text(page, "status", "State of Tidy the styles", "Done")) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(pump_until([&] {
    auto branches = w.repo.git({"branch", "--list", "kanban/tidy-the-styles"});
    return branches && branches->find("kanban/tidy-the-styles") != std::string::npos;
  }));
  page.screenshot("worktree-card");
}

// Dictation from the composer's button: the model downloads from a loopback
// server (a wrong checksum refused first), the button listens to the test's
// own PulseAudio server with the level shown, and the transcript lands in the
// composer. The test build's catalogue checks the server's bytes; the file
// that then passes is replaced by a small generated model that says "hello".
TEST(CompanionDictation, TheComposerButtonDownloadsListensAndFillsTheComposer) {
  if (!PulseServer::installed()) GTEST_SKIP() << "pulseaudio, paplay and pactl are installed by scripts/deps.sh";
  PulseServer pulse;
  auto served = pulse.start();
  ASSERT_TRUE(served) << served.error();
  LoopbackHttpServer models;
  models.route("/ggml-base.bin", {.body = "not the model you want"});
  env::ScopedOverrides saved;
  env::set_override("TOLVEX_TEST_DICTATION_URL", models.url());
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  // The composer offers dictation once the user turned it on.
  w.f.program->state()->app_settings.with([](types::AppSettings& s) { s.dictation_enabled = true; });
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.wait_for("textbox", "Message"));

  ASSERT_TRUE(page.click("button", "Download dictation model"));
  const std::string alert = "[...document.querySelectorAll('[role=alert]')].map((a) => a.innerText).join(' ')";
  ASSERT_TRUE(pump_until([&] { return page.evaluate(alert).find("Model hash mismatch") != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  page.screenshot("checksum-refused");

  // Paced, so the progress shows before the model is ready.
  models.route("/ggml-base.bin", {.stream = {"base ", "model ", "bytes"}, .pace = std::chrono::seconds(1)});
  ASSERT_TRUE(page.click("button", "Download dictation model"));
  EXPECT_TRUE(page.wait_for("status", "Downloading the dictation model"));
  page.screenshot("downloading");
  ASSERT_TRUE(page.wait_for("button", "Dictate")) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(page.wait_for("status", "Model checksum verified; ready to dictate."));
  const auto model = w.f.program->state()->data_dir() / "models" / "whisper" / "ggml-base.bin";
  EXPECT_EQ(read_file(model), "base model bytes");
  micro_whisper_model(model, "hello");

  ASSERT_TRUE(page.click("button", "Dictate"));
  ASSERT_TRUE(page.wait_for("status", "Listening…")) << page.evaluate("document.body.innerText");
  auto wav = pulse.dir.write("tone.wav", wav16(tone_bytes(dictation::SampleFormat::I16, 1, 16000, 3.0), 16000));
  // Played beside the window's loop, so the meter is seen while the tone lasts.
  auto playing = std::async(std::launch::async, [&] { return pulse.play(wav); });
  EXPECT_TRUE(pump_until([&] {
    auto level = page.evaluate("String(document.querySelector('meter[aria-label=\"Microphone level\"]')?.value ?? 0)");
    return std::strtod(level.c_str(), nullptr) > 0.1;
  }));
  page.screenshot("listening");
  auto played = playing.get();
  ASSERT_TRUE(played) << played.error();
  ASSERT_TRUE(page.click("button", "Stop dictation"));
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("window.__driver.find('textbox', 'Message')?.value ?? ''").find("hello") != std::string::npos;
  })) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(page.wait_for("button", "Dictate"));
  page.screenshot("transcribed");
}

// A small Open WebUI chat store on loopback: what the chat's storage
// commands reach.
class FakeOpenWebUi {
 public:
  FakeOpenWebUi() {
    server.set_handler([this](const HttpRequest& r) { return answer(r); });
  }
  std::string url() const { return server.url(); }
  // The stored chat's JSON (null when there is none).
  nlohmann::json chat(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : chats_)
      if (c["id"] == id) return c;
    return nullptr;
  }
  void add(const std::string& id, const std::string& title, nlohmann::json messages) {
    std::lock_guard lock(mutex_);
    chats_.push_back({{"id", id}, {"title", title}, {"updated_at", 1700000000}, {"pinned", false}, {"archived", false},
                      {"chat", {{"title", title}, {"messages", std::move(messages)}}}});
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return chats_.size();
  }

  LoopbackHttpServer server;

 private:
  std::optional<HttpReply> answer(const HttpRequest& r) {
    const std::string base = "/api/v1/chats/";
    auto reply = [](const nlohmann::json& body) { return HttpReply{.body = json_text(body), .headers = {{"Content-Type", "application/json"}}}; };
    std::lock_guard lock(mutex_);
    if (r.path == "/api/models") return reply({{"data", {{{"id", "llama-3-8b"}}, {{"id", "qwen-2"}}}}});
    if (r.path == "/api/v1/files/" && r.method == "POST") {
      uploads_.push_back(r.body);
      return reply({{"id", "file-" + std::to_string(uploads_.size())}, {"filename", "notes.txt"}});
    }
    if (r.path == "/api/v1/chats/import" && r.method == "POST") {
      nlohmann::json made = nlohmann::json::array();
      auto body = json_of(r.body);
      for (const auto& c : body["chats"]) {
        std::string id = "imported-" + std::to_string(chats_.size() + 1);
        chats_.push_back({{"id", id}, {"title", c["chat"].value("title", "")}, {"updated_at", 1700000002}, {"pinned", false},
                          {"archived", false}, {"chat", c["chat"]}});
        made.push_back(chats_.back());
      }
      return reply(made);
    }
    if (!r.path.starts_with(base.substr(0, base.size() - 1))) return std::nullopt;
    auto list = [&](auto keep) {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& c : chats_)
        if (keep(c)) out.push_back({{"id", c["id"]}, {"title", c["title"]}, {"updated_at", c["updated_at"]}});
      return reply(out);
    };
    std::string rest = r.path.size() > base.size() ? r.path.substr(base.size()) : "";
    if (rest.empty()) return list([](const nlohmann::json& c) { return !c["archived"].get<bool>(); });
    if (rest == "pinned") return list([](const nlohmann::json& c) { return c["pinned"].get<bool>(); });
    if (rest == "archived") return list([](const nlohmann::json& c) { return c["archived"].get<bool>(); });
    if (rest == "new" && r.method == "POST") {
      auto body = json_of(r.body);
      std::string id = "made-" + std::to_string(chats_.size() + 1);
      chats_.push_back({{"id", id}, {"title", body["chat"].value("title", "")}, {"updated_at", 1700000001}, {"pinned", false},
                        {"archived", false}, {"chat", body["chat"]}});
      return reply(chats_.back());
    }
    auto slash = rest.find('/');
    std::string id = rest.substr(0, slash);
    std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
    auto it = std::find_if(chats_.begin(), chats_.end(), [&](const nlohmann::json& c) { return c["id"] == id; });
    if (it == chats_.end()) return HttpReply{.status = 404, .body = "{\"detail\":\"not found\"}"};
    if (r.method == "DELETE") {
      chats_.erase(it);
      return reply(true);
    }
    if (action == "clone") {
      auto copy = *it;
      copy["id"] = "clone-" + std::to_string(chats_.size() + 1);
      copy["title"] = "Clone of " + (*it)["title"].get<std::string>();
      copy["chat"]["title"] = copy["title"];
      chats_.push_back(copy);
      return reply(copy);
    }
    if (action == "share") {
      (*it)["share_id"] = "shared-" + id;
      return reply(*it);
    }
    if (action == "pin") (*it)["pinned"] = true;
    else if (action == "archive") (*it)["archived"] = true;
    else if (r.method == "POST") (*it)["chat"] = json_of(r.body)["chat"];
    return reply(*it);
  }

  mutable std::mutex mutex_;
  std::vector<nlohmann::json> chats_;
  std::vector<std::string> uploads_;

 public:
  std::vector<std::string> uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
};

// The file dialog the page opened (titled by the field it fills), answered as
// a person would: the file named, then accepted. The window's chooser is the
// GTK dialog itself here (no desktop portal under Xvfb).
bool answer_file_dialog(const std::string& title, const std::filesystem::path& file, bool save) {
  GtkFileChooser* chooser = nullptr;
  bool found = pump_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      auto* w = GTK_WIDGET(l->data);
      const char* named = GTK_IS_FILE_CHOOSER_DIALOG(w) ? gtk_window_get_title(GTK_WINDOW(w)) : nullptr;
      if (named && title == named && gtk_widget_get_visible(w))
        chooser = GTK_FILE_CHOOSER(w);
    }
    g_list_free(all);
    return chooser != nullptr;
  });
  if (!found) return false;
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN);
  if (save) {
    gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, file.filename().c_str());
  } else {
    gtk_file_chooser_set_filename(chooser, file.c_str());
  }
  // The chooser reads its folder before the name is selected in it.
  if (!pump_until([&] {
        g_autofree char* now = gtk_file_chooser_get_filename(chooser);
        return now && file == now;
      }))
    return false;
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  return true;
}

std::string field_value(PageDriver& page, const std::string& name) {
  return page.evaluate("window.__driver.find('textbox', " + json_text(nlohmann::json(name)) + ")?.value ?? ''");
}

// The chat connected to an Open WebUI service: its stored chats are listed,
// one is opened here, the open chat is saved there and updated, pinned,
// archived and deleted.
TEST(CompanionOpenWebUi, TheChatListsOpensSavesAndFilesAwayStoredChats) {
  FakeOpenWebUi owui;
  owui.add("c1", "Release plan", nlohmann::json::array({{{"role", "user"}, {"content", "What ships?"}},
                                                          {{"role", "assistant"}, {"content", "The dock and the chat."}}}));
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Chat", "navigation", "Tools"));
  ASSERT_TRUE(page.fill("textbox", "Service address", owui.url(), "form", "Model service"));
  ASSERT_TRUE(page.choose("Protocol", "owui", "form", "Model service"));
  ASSERT_TRUE(page.fill("textbox", "Model", "m", "form", "Model service"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Model service"));

  const std::string stored = "Open WebUI chats";
  ASSERT_TRUE(page.wait_for("listitem", "Release plan", "region", stored)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Open Release plan", "region", stored));
  ASSERT_TRUE(wait_text(page, "log", "Chat", "The dock and the chat.")) << page.evaluate("document.body.innerText");
  page.screenshot("opened");

  // Saved there again: the same chat, updated, not a second one.
  ASSERT_TRUE(page.click("button", "Update this chat there", "region", stored));
  ASSERT_TRUE(page.wait_gone("status", "Talking to Open WebUI…", "region", stored));
  EXPECT_EQ(owui.size(), 1u);
  EXPECT_EQ(owui.chat("c1")["chat"]["messages"].size(), 2u) << owui.chat("c1");

  // A new local chat (its answer refused: this service streams nothing) is
  // made there with what was asked, then updated rather than made twice.
  ASSERT_TRUE(page.click("button", "New chat"));
  ASSERT_TRUE(page.fill("textbox", "Chat message", "Draft notes"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.wait_for("button", "Send"));
  // The refusal is said in the page's language, the service's answer kept.
  EXPECT_TRUE(wait_text(page, "log", "Chat", "The model service refused the request (status 404): not found")) << text_of(page, "log", "Chat");
  EXPECT_EQ(text_of(page, "log", "Chat").find("请求失败"), std::string::npos);
  ASSERT_TRUE(page.click("button", "Save this chat there", "region", stored));
  ASSERT_TRUE(page.wait_for("button", "Update this chat there", "region", stored)) << text_of(page, "region", stored);
  ASSERT_EQ(owui.size(), 2u);
  EXPECT_EQ(owui.chat("made-2")["chat"]["messages"], json_of(R"([{"role":"user","content":"Draft notes"}])")) << owui.chat("made-2");
  ASSERT_TRUE(page.click("button", "Update this chat there", "region", stored));
  ASSERT_TRUE(page.wait_gone("status", "Talking to Open WebUI…", "region", stored));
  EXPECT_EQ(owui.size(), 2u);
  ASSERT_TRUE(page.click("button", "Delete Draft notes there", "region", stored));
  ASSERT_TRUE(page.click("button", "Delete the stored chat", "dialog", "Delete the stored chat"));
  ASSERT_TRUE(pump_until([&] { return owui.size() == 1; }));

  // The controls wait while the service is asked; each step waits for that.
  const auto settled = [&] { return page.wait_gone("status", "Talking to Open WebUI…", "region", stored); };
  ASSERT_TRUE(page.click("button", "Pin Release plan", "region", stored));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(owui.chat("c1")["pinned"].get<bool>());
  ASSERT_TRUE(page.choose("Show", "pinned", "region", stored));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(page.wait_for("listitem", "Release plan", "region", stored));
  ASSERT_TRUE(page.choose("Show", "all", "region", stored));
  ASSERT_TRUE(settled());
  ASSERT_TRUE(page.click("button", "Archive Release plan", "region", stored));
  ASSERT_TRUE(page.wait_gone("listitem", "Release plan", "region", stored)) << text_of(page, "region", stored);
  EXPECT_TRUE(owui.chat("c1")["archived"].get<bool>());
  ASSERT_TRUE(page.choose("Show", "archived", "region", stored));
  ASSERT_TRUE(settled());
  ASSERT_TRUE(page.click("button", "Delete Release plan there", "region", stored));
  ASSERT_TRUE(page.click("button", "Delete the stored chat", "dialog", "Delete the stored chat"));
  EXPECT_TRUE(pump_until([&] { return owui.size() == 0; }));
  EXPECT_TRUE(page.wait_gone("listitem", "Release plan", "region", stored));
  page.screenshot("stored-chats");
}

// The chat's other work with the service: its models in the model field, a
// stored chat cloned and shared, the open chat saved to a file picked in the
// save dialog and that file picked and imported as a chat, a file uploaded,
// and a text file added to a message: a typed path only inside a mounted
// folder. Its own suite: its file dialogs make the process unwind every
// allocation fully (see tests/CMakeLists.txt), which the test above needs not.
TEST(CompanionOpenWebUiFiles, ModelsCloneShareFilesImportAndUpload) {
  FakeOpenWebUi owui;
  owui.add("c1", "Release plan", nlohmann::json::array({{{"role", "user"}, {"content", "What ships?"}},
                                                          {{"role", "assistant"}, {"content", "The dock and the chat."}}}));
  TempDir files("chat-files");
  auto notes = files.write("notes.txt", "Ship on Friday.\nTell the team.\n");
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Chat", "navigation", "Tools"));
  ASSERT_TRUE(page.fill("textbox", "Service address", owui.url(), "form", "Model service"));
  ASSERT_TRUE(page.choose("Protocol", "owui", "form", "Model service"));
  ASSERT_TRUE(page.click("button", "List the service's models", "form", "Model service"));
  ASSERT_TRUE(page.choose("The service's models", "qwen-2", "form", "Model service")) << text_of(page, "form", "Model service");
  EXPECT_EQ(page.evaluate("window.__driver.find('textbox', 'Model', 'form', 'Model service').value"), "qwen-2");
  ASSERT_TRUE(page.click("button", "Save", "form", "Model service"));

  const std::string stored = "Open WebUI chats";
  const auto settled = [&] { return page.wait_gone("status", "Talking to Open WebUI…", "region", stored); };
  ASSERT_TRUE(page.wait_for("listitem", "Release plan", "region", stored)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Clone Release plan", "region", stored));
  EXPECT_TRUE(wait_text(page, "region", stored, "Cloned “Release plan” there as “Clone of Release plan”."))
      << text_of(page, "region", stored);
  EXPECT_TRUE(page.wait_for("listitem", "Clone of Release plan", "region", stored));
  EXPECT_EQ(owui.size(), 2u);
  ASSERT_TRUE(page.click("button", "Share Release plan", "region", stored));
  EXPECT_TRUE(wait_text(page, "region", stored, "“Release plan” is shared at " + owui.url() + "/s/shared-c1"))
      << text_of(page, "region", stored);

  // A typed path outside any mounted folder is refused, in the page's words,
  // and nothing is written.
  const std::string use_choose = "Use “Choose…” to pick it in the file dialog.";
  ASSERT_TRUE(page.click("button", "Open Release plan", "region", stored));
  ASSERT_TRUE(wait_text(page, "log", "Chat", "The dock and the chat."));
  ASSERT_TRUE(settled());
  ASSERT_TRUE(page.evaluate("(document.querySelector('.vchat-stored details').open = true, 'ok')") == "ok");
  const std::string save_form = "File to save this chat in";
  ASSERT_TRUE(page.fill("textbox", save_form, (files.path() / "typed.json").string(), "region", stored));
  ASSERT_TRUE(page.click("button", "Save this chat to the file", "region", stored));
  EXPECT_TRUE(wait_text(page, "region", stored, use_choose)) << text_of(page, "region", stored);
  EXPECT_FALSE(std::filesystem::exists(files.path() / "typed.json"));
  page.screenshot("typed-path-refused");

  // Saved to a file picked in the save dialog, then that file picked in the
  // open dialog and imported: the service keeps a third chat with the same
  // messages.
  const auto saved = files.path() / "release.json";
  ASSERT_TRUE(page.click("button", "Choose…", "form", save_form));
  ASSERT_TRUE(answer_file_dialog(save_form, saved, /*save=*/true));
  ASSERT_TRUE(pump_until([&] { return field_value(page, save_form) == saved.string(); })) << field_value(page, save_form);
  ASSERT_TRUE(page.click("button", "Save this chat to the file", "region", stored));
  EXPECT_TRUE(wait_text(page, "region", stored, "Saved “Release plan” to " + saved.string())) << text_of(page, "region", stored);
  auto written = json_of(read_file(saved));
  EXPECT_EQ(written["chats"][0]["chat"]["messages"][1]["content"], "The dock and the chat.") << written;
  const std::string import_form = "File of chats to import";
  ASSERT_TRUE(page.click("button", "Choose…", "form", import_form));
  ASSERT_TRUE(answer_file_dialog(import_form, saved, /*save=*/false));
  ASSERT_TRUE(pump_until([&] { return field_value(page, import_form) == saved.string(); })) << field_value(page, import_form);
  ASSERT_TRUE(page.click("button", "Import the chats", "region", stored));
  EXPECT_TRUE(wait_text(page, "region", stored, "Imported 1 chats from " + saved.string())) << text_of(page, "region", stored);
  ASSERT_EQ(owui.size(), 3u);
  EXPECT_EQ(owui.chat("imported-3")["chat"]["messages"], owui.chat("c1")["chat"]["messages"]);

  // The upload reads the file to send it, as typed.
  ASSERT_TRUE(page.fill("textbox", "File to upload", notes.string(), "region", stored));
  ASSERT_TRUE(page.click("button", "Upload the file", "region", stored));
  EXPECT_TRUE(wait_text(page, "region", stored, "Uploaded notes.txt (id file-1).")) << text_of(page, "region", stored);
  ASSERT_EQ(owui.uploads().size(), 1u);
  EXPECT_NE(owui.uploads()[0].find("Ship on Friday."), std::string::npos);

  // A typed text file outside the mounted folder is not added to the message;
  // once its folder is mounted it is, and a typed file there that holds no
  // chats is refused and nothing is sent.
  const std::string attach_form = "Text file to add to the message";
  const auto draft = [&] { return page.evaluate("window.__driver.find('textbox', 'Chat message').value"); };
  ASSERT_TRUE(page.fill("textbox", attach_form, notes.string()));
  ASSERT_TRUE(page.click("button", "Add the file"));
  EXPECT_TRUE(pump_until([&] { return page.evaluate("document.body.innerText").find(use_choose) != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  EXPECT_EQ(draft(), "");
  ASSERT_TRUE(page.evaluate("([...document.querySelectorAll('.vchat-side details')].find((d) => "
                            "d.querySelector('summary')?.textContent === 'Folder as context').open = true, 'ok')") == "ok");
  ASSERT_TRUE(page.fill("textbox", "Folder path", files.path().string()));
  ASSERT_TRUE(page.click("button", "Mount"));
  ASSERT_TRUE(page.wait_for("group", files.path().filename().string() + ": 2 files")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Add the file"));
  EXPECT_TRUE(pump_until([&] { return draft() == "Ship on Friday.\nTell the team.\n"; })) << draft();
  ASSERT_TRUE(page.fill("textbox", import_form, notes.string(), "region", stored));
  ASSERT_TRUE(page.click("button", "Import the chats", "region", stored));
  EXPECT_TRUE(wait_text(page, "region", stored, "holds no chats this page can read")) << text_of(page, "region", stored);
  EXPECT_EQ(owui.size(), 3u);
  page.screenshot("chat-files");
}

// Its own suite, so its own process: the docked webview is the window's, and
// a program started earlier in the same process leaves the dock's page unloaded.
TEST(CompanionDock, OpensALoopbackPageAndRefusesAPrivateAddress) {
  LoopbackHttpServer server;
  server.set_fallback({.body = "<html><head><title>Loopback page</title></head><body><h1>Hello dock</h1></body></html>"});
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");

  ASSERT_TRUE(page.click("button", "Browser", "navigation", "Tools"));
  ASSERT_TRUE(page.fill("textbox", "Address", "http://192.168.1.20/admin"));
  ASSERT_TRUE(page.click("button", "Open"));
  const std::string alert = "document.querySelector('[role=alert]')?.innerText ?? ''";
  ASSERT_TRUE(pump_until([&] { return page.evaluate(alert).starts_with("Refused"); })) << page.evaluate(alert);
  page.screenshot("refused");

  ASSERT_TRUE(page.fill("textbox", "Address", server.url("/")));
  ASSERT_TRUE(page.click("button", "Open"));
  ASSERT_TRUE(page.wait_for("region", "Browser sessions"));
  ASSERT_TRUE(pump_until([&] { return page.evaluate("!!document.querySelector('.bd-side li')") == "true"; }))
      << page.evaluate("document.body.innerText");
  // The docked page loads while the window's loop runs. A snapshot reads the
  // document as it is, so it waits until the session says the page loaded:
  // the request alone came before the page was there to read.
  EXPECT_TRUE(pump_until([&] { return !server.requests().empty(); }));
  ASSERT_TRUE(wait_text(page, "region", "Browser sessions", "ready")) << text_of(page, "region", "Browser sessions");
  ASSERT_TRUE(page.click("button", "Capture snapshot"));
  EXPECT_TRUE(pump_until([&] { return page.evaluate("document.body.innerText").find("Hello dock") != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  page.screenshot("dock");
}

// The browser agent as a person meets it: its switches and what the native
// side makes of them in Settings, the route an operation takes and the
// platform's report; in the Browser tool a page renamed, its source files
// found, the housekeeping, and "attach" from the dock's own window putting
// the page into the message box.
TEST(CompanionDock, TheBrowserAgentsSettingsRouteSessionsSourcesAndAttach) {
  LoopbackHttpServer server;
  server.set_fallback({.body = "<html><head><title>Users</title></head><body><h1>User 42</h1><p>Signed in as Ada.</p></body></html>"});
  CompanionBench w;
  ASSERT_TRUE(w.f.program);
  PageDriver page(w.f);
  ASSERT_TRUE(w.add(page)) << page.evaluate("document.body.innerText");

  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Services", "navigation", "Settings"));
  const std::string agent = "Browser agent";
  ASSERT_TRUE(wait_text(page, "region", "What the browser agent may do now", "Stage: Read-only snapshots"));
  EXPECT_TRUE(wait_text(page, "region", "What the browser agent may do now", "Typing and clicking: not allowed"));
  EXPECT_TRUE(wait_text(page, "region", "What this platform's browser can do", "Page snapshots: limited"));
  EXPECT_TRUE(wait_text(page, "region", "What this platform's browser can do", "Acting on page elements: not supported"));
  EXPECT_TRUE(wait_text(page, "region", "What this platform's browser can do", "Element and form actions stay off until a later stage."));
  const std::string route = "Which provider serves an operation";
  struct Case {
    std::string operation;
    bool opt_out;
    std::string said;
  };
  for (const Case& c : {Case{"read_snapshot", false, "Served by the built-in browser agent: The browser agent is on and preferred"},
                        Case{"click", false, "Served by an external browser provider: This platform's browser cannot do this operation. (the external provider is allowed"},
                        Case{"navigate", false, "The browser agent's present stage does not allow this operation."},
                        Case{"read_snapshot", true, "You opted out of the built-in browser agent."}}) {
    SCOPED_TRACE(c.operation);
    ASSERT_TRUE(page.choose("Operation", c.operation, "region", route));
    if ((page.evaluate("String(window.__driver.find('checkbox', 'I opt out of the built-in browser for this').checked)") == "true") != c.opt_out) {
      ASSERT_TRUE(page.click("checkbox", "I opt out of the built-in browser for this", "region", route));
    }
    ASSERT_TRUE(page.click("button", "Check the route", "region", route));
    EXPECT_TRUE(wait_text(page, "region", route, c.said)) << text_of(page, "region", route);
  }
  ASSERT_TRUE(page.click("checkbox", "I opt out of the built-in browser for this", "region", route));
  // Not preferred, then no fallback: kept in the settings file and routed so.
  ASSERT_TRUE(page.click("checkbox", "Agents use the built-in browser for their browser work", "group", agent));
  ASSERT_TRUE(page.click("checkbox", "An external browser provider may stand in", "group", agent));
  ASSERT_TRUE(pump_until([&] {
    auto text = core::read_file_bytes(w.f.program->state()->settings_path);
    if (!text) return false;
    auto stored = json_of(*text);
    return stored.value("browserAgentPreferBuiltIn", true) == false && stored.value("browserAgentAllowExternalProviderFallback", true) == false;
  }));
  ASSERT_TRUE(page.choose("Operation", "read_snapshot", "region", route));
  ASSERT_TRUE(page.click("button", "Check the route", "region", route));
  EXPECT_TRUE(wait_text(page, "region", route, "on but not preferred for the agents' browser work. (the external provider is not allowed to stand in)"))
      << text_of(page, "region", route);
  // Off: the native side says so.
  ASSERT_TRUE(page.click("checkbox", "Browser agent on", "group", agent));
  EXPECT_TRUE(wait_text(page, "region", "What the browser agent may do now", "Stage: Off"));
  EXPECT_EQ(w.f.page_call("get_browser_agent_settings", nlohmann::json::object())["enabled"], false);
  page.screenshot("browser-agent-settings");
  ASSERT_TRUE(page.click("checkbox", "Browser agent on", "group", agent));
  ASSERT_TRUE(page.click("checkbox", "Agents use the built-in browser for their browser work", "group", agent));
  EXPECT_TRUE(wait_text(page, "region", "What the browser agent may do now", "Stage: Read-only snapshots"));
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))"),
            "true");
  ASSERT_TRUE(page.wait_gone("dialog", "Settings"));

  // A page of a local server: renamed, its source files found.
  ASSERT_TRUE(page.click("button", "Browser", "navigation", "Tools"));
  ASSERT_TRUE(page.fill("textbox", "Address", server.url("/users/42?tab=a")));
  ASSERT_TRUE(page.click("button", "Open"));
  ASSERT_TRUE(wait_text(page, "region", "Browser sessions", "ready")) << text_of(page, "region", "Browser sessions");
  ASSERT_TRUE(page.click("button", "Rename Users", "region", "Browser sessions"));
  ASSERT_TRUE(page.fill("textbox", "New name for Users", "Ada's profile", "region", "Browser sessions"));
  ASSERT_TRUE(page.click("button", "Save the name", "region", "Browser sessions"));
  ASSERT_TRUE(page.wait_for("button", "Show Ada's profile", "region", "Browser sessions"));
  auto sessions = w.f.page_call("list_browser_agent_sessions", nlohmann::json::object());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["title"], "Ada's profile");
  ASSERT_TRUE(page.click("button", "Capture snapshot"));
  ASSERT_TRUE(page.click("button", "Find the source files of this page"));
  EXPECT_TRUE(wait_text(page, "region", "Source files that may render this page", "src/routes/users.tsx (matches /users/42?tab=a, low confidence)"))
      << page.evaluate("document.body.innerText");

  // Housekeeping: fresh evidence stays; a closed session goes.
  ASSERT_TRUE(page.click("button", "Remove expired evidence", "region", "Housekeeping"));
  EXPECT_TRUE(wait_text(page, "region", "Housekeeping", "Removed 0 expired evidence records; 1 kept."))
      << text_of(page, "region", "Housekeeping");
  ASSERT_TRUE(page.click("button", "Close Ada's profile", "region", "Browser sessions"));
  ASSERT_TRUE(wait_text(page, "region", "Browser sessions", "closed"));
  ASSERT_TRUE(page.click("button", "Remove closed sessions", "region", "Housekeeping"));
  EXPECT_TRUE(wait_text(page, "region", "Housekeeping", "Removed 1 closed sessions; 0 kept.")) << text_of(page, "region", "Housekeeping");
  EXPECT_TRUE(wait_text(page, "region", "Browser sessions", "No pages open."));
  EXPECT_TRUE(w.f.page_call("list_browser_agent_sessions", nlohmann::json::object()).empty());

  // "Attach browser context" in the dock's own window: the main window
  // captures the page and puts it into the workspace's message box.
  ASSERT_TRUE(page.fill("textbox", "Address", server.url("/users/42?tab=a")));
  ASSERT_TRUE(page.click("button", "Open"));
  ASSERT_TRUE(wait_text(page, "region", "Browser sessions", "ready")) << text_of(page, "region", "Browser sessions");
  ASSERT_TRUE(page.click("button", "Open in its own window"));
  // The toolbar is drawn once the page has loaded there; its attach button
  // sends this from the dock window's world.
  ASSERT_TRUE(pump_until([&] {
    auto drawn = w.f.program->shell().run_foreign_script(
        "browser-agent-window", "return String(!!document.getElementById('tolvex-browser-agent-toolbar'));");
    return drawn && *drawn == "true";
  }));
  ASSERT_TRUE(pump_until([&] {
    return w.f.program->shell()
        .eval_foreign("browser-agent-window", "window.webkit.messageHandlers.dock.postMessage({action: 'attach'});")
        .has_value();
  }));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("window.__driver.find('textbox', 'Message')?.value ?? ''").find("Browser page Users") != std::string::npos;
  })) << page.evaluate("document.body.innerText");
  auto message = page.evaluate("window.__driver.find('textbox', 'Message').value");
  EXPECT_NE(message.find("User 42 Signed in as Ada."), std::string::npos) << message;
  EXPECT_NE(message.find("Source files that may render it: src/routes/users.tsx"), std::string::npos) << message;
  EXPECT_NE(page.evaluate("document.body.innerText").find("The page Users is in the message box of " + w.name), std::string::npos);
  page.screenshot("attached");
}

}  // namespace
}  // namespace tolvex::testing
