// Conversations in the real window: a person asks Claude and then Codex in
// the page, against the loopback model service, and each answer shows; a
// shared session passes from Codex to Claude and back, each engine told the
// turns it missed; messages queued behind a Codex turn that cannot start come
// back to the message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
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
#include "support/x_windows.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {
namespace fs = std::filesystem;

// Whether the page's conversation log holds the text, waited for; an error
// the log shows ends the wait.
bool log_shows(PageDriver& page, const std::string& text) {
  const std::string log = "document.querySelector('[role=log][aria-label=\"Conversation\"]')";
  const std::string probe = "(" + log + "?.innerText ?? '').includes(" + json_text(nlohmann::json(text)) + ")";
  const std::string failed = "!!" + log + "?.querySelector('[role=alert]')";
  bool seen = false;
  eventually([&] {
    seen = page.evaluate(probe) == "true";
    return seen || page.evaluate(failed) == "true";
  });
  return seen;
}

// The program with both agents on the loopback model service, and a
// workspace added through the page.
struct AgentsWindow {
  ModelService model;
  GitRepo repo;
  ProgramFixture f;
  std::string name;

  // Codex configured with `codex_model` (empty: the set-up's own).
  bool start(const std::filesystem::path& claude, const std::filesystem::path& codex, const std::string& codex_model = {});
};

bool AgentsWindow::start(const std::filesystem::path& claude, const std::filesystem::path& codex,
                         const std::string& codex_model) {
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  if (!f.program) return false;
  // The agents' model service and Codex's home, as the program's children
  // inherit them.
  const auto codex_env = codex_setup(f.home, model, codex, {.model = codex_model}).env;
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"},
                        {"CODEX_HOME", codex_env.at("CODEX_HOME")},
                        {"FAKE_API_KEY", codex_env.at("FAKE_API_KEY")},
                        // The agents' launchers run node and their own programs beside them.
                        {"PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin")}});
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.codex_bin = codex.string();
    s.default_engine = "claude";
    // The suite runs as root, where claude refuses to skip its permission
    // checks: conversations start in the agent's own access mode.
    s.default_access_mode = "current";
  });
  if (!f.wait_for_page()) return false;
  PageDriver page(f);
  name = repo.path().filename().string();
  return add_workspace_from_page(page, repo.path()) && page.wait_for("tab", "Home", "tablist", name);
}

TEST(ConversationWindow, ClaudeAndCodexAnswerInThePage) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  AgentsWindow w;
  ASSERT_TRUE(w.start(claude, codex));
  auto& model = w.model;
  const std::string& name = w.name;
  PageDriver page(w.f);

  struct Turn {
    std::string engine, label, answer;
  };
  for (const Turn& turn : {Turn{"claude", "Claude", "Claude answers in the window."},
                           Turn{"codex", "Codex", "Codex answers in the window."}}) {
    SCOPED_TRACE(turn.engine);
    model.enqueue(ModelReply::say({turn.answer.substr(0, 6), turn.answer.substr(6)}));
    ASSERT_TRUE(page.click("tab", "Home", "tablist", name));
    ASSERT_TRUE(page.click("button", "New conversation"));
    ASSERT_TRUE(page.choose("Agent", turn.engine));
    ASSERT_TRUE(page.fill("textbox", "Message", "say hello"));
    ASSERT_TRUE(page.click("button", "Send"));
    ASSERT_TRUE(log_shows(page, turn.answer)) << page.evaluate("document.body.innerText");
    ASSERT_TRUE(page.wait_gone("button", "Stop"));
    EXPECT_FALSE(page.screenshot(turn.engine).empty());
  }
}

// A Codex conversation reopened after a reload reads as it did live: the
// command the person declined is there, declined, before Codex's answer.
TEST(ConversationWindow, ACodexConversationReopensWithTheCommandDeclined) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  AgentsWindow w;
  ASSERT_TRUE(w.start(claude, codex));
  PageDriver page(w.f);
  // The turn asks for the command, then answers its refusal; the title's
  // helper thread is answered apart.
  w.model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
    if (r.follow_up) return ModelReply::say({"Left ", "undone."});
    return ModelReply::command("echo declined > declined.txt", {.needs_approval = true});
  });
  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "codex"));
  ASSERT_TRUE(page.fill("textbox", "Message", "run the command"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.click("button", "Decline", "group", "The agent wants to run a command"))
      << page.evaluate("document.body.innerText");
  ASSERT_TRUE(log_shows(page, "Left undone.")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));

  ASSERT_TRUE(page.reload());
  auto log = [&] { return page.evaluate("document.querySelector('[role=log][aria-label=Conversation]')?.innerText ?? ''"); };
  ASSERT_TRUE(eventually([&] { return log().find("Left undone.") != std::string::npos; })) << page.evaluate("document.body.innerText");
  const auto text = log();
  const std::string asked = "echo declined > declined.txt";
  const auto command = text.find(asked);
  ASSERT_NE(command, std::string::npos) << text;
  EXPECT_NE(text.find("declined", command + asked.size()), std::string::npos) << text;
  EXPECT_LT(command, text.find("Left undone.")) << text;
  EXPECT_FALSE(page.screenshot("codex-reopened").empty());
}

// The model field's offer and what it says of Codex's default, read as the
// page shows them.
struct ModelField {
  std::string placeholder, value;
  std::vector<std::string> offered;
};

ModelField model_field(PageDriver& page) {
  ModelField out;
  out.placeholder = page.evaluate("window.__driver.find('combobox', 'Model')?.getAttribute('placeholder') ?? ''");
  out.value = page.evaluate("window.__driver.find('combobox', 'Model')?.value ?? ''");
  if (page.evaluate("window.__driver.find('combobox', 'Model').focus(), 'ok'") != "ok") return out;
  const std::string options =
      "JSON.stringify([...(window.__driver.find('listbox', 'Models')?.querySelectorAll('[role=option]') ?? [])]"
      ".map((o) => { const words = [], walk = document.createTreeWalker(o, NodeFilter.SHOW_TEXT);"
      " while (walk.nextNode()) if (walk.currentNode.textContent.trim()) words.push(walk.currentNode.textContent.trim());"
      " return words.join(' '); }))";
  std::string listed;
  eventually([&] {
    listed = page.evaluate(options);
    return listed != "[]" && !listed.empty();
  });
  if (auto parsed = nlohmann::json::parse(listed, nullptr, false); parsed.is_array())
    for (const auto& o : parsed) out.offered.push_back(o.get<std::string>());
  (void)page.evaluate("document.activeElement?.blur(), 'ok'");
  return out;
}

// The model of the last model request that carried the message.
std::string model_asked_for(ModelService& model, const std::string& message) {
  std::string asked;
  for (const auto& r : model.model_requests())
    if (r.user_text.find(message) != std::string::npos) asked = r.model;
  return asked;
}

// Codex's default in the window is the model its configuration names (one
// in the middle of Codex's own list, which marks another as its default),
// and the one its turn runs with; the window's model key (its menu's
// accelerator, typed on the window) goes on from that model to the next in
// the list, and the next turn runs with the model the field then names.
TEST(ConversationWindow, CodexsDefaultIsTheModelItRunsAndTheModelKeyGoesOnFromIt) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  constexpr const char* kConfigured = "gpt-6-sol";
  AgentsWindow w;
  ASSERT_TRUE(w.start(claude, codex, kConfigured));
  PageDriver page(w.f);
  w.model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
    return ModelReply::say({r.user_text.find("second") != std::string::npos ? "Second answer." : "First answer."});
  });
  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "codex"));
  ASSERT_TRUE(page.fill("textbox", "Message", "the first message"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(log_shows(page, "First answer.")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_EQ(model_asked_for(w.model, "the first message"), kConfigured);

  // Once Codex runs, the field offers its list; the default it names is the
  // configured model, and only that one is badged as the default.
  ModelField field;
  ASSERT_TRUE(eventually([&] {
    field = model_field(page);
    return field.offered.size() > 1;
  })) << page.evaluate("document.body.innerText");
  EXPECT_EQ(field.placeholder, std::string("Default: ") + kConfigured);
  EXPECT_EQ(field.value, "");
  std::size_t badged = 0, configured_at = field.offered.size();
  // Each option reads as its words: its name, the badge, the model's id.
  auto words_of = [](const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
  };
  auto has = [](const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  for (std::size_t i = 0; i < field.offered.size(); ++i) {
    const auto words = words_of(field.offered[i]);
    if (has(words, "default")) {
      ++badged;
      EXPECT_TRUE(has(words, kConfigured)) << field.offered[i] << " is badged as the default";
    }
    if (has(words, kConfigured) && configured_at == field.offered.size()) configured_at = i;
  }
  EXPECT_EQ(badged, 1u) << json_text(nlohmann::json(field.offered));
  ASSERT_LT(configured_at, field.offered.size()) << json_text(nlohmann::json(field.offered));
  EXPECT_FALSE(page.screenshot("codex-default-named").empty());

  // The model key on the window: the first step leaves the configured model
  // for the one after it in the list, and the next turn runs with that.
  ASSERT_EQ(page.evaluate("window.__driver.find('textbox', 'Message').focus(), 'ok'"), "ok");
  ASSERT_TRUE(pump_until([] { return press_keys_in_x_window_with_role("main", "ctrl+shift+m"); }));
  std::string chosen;
  ASSERT_TRUE(eventually([&] {
    chosen = page.evaluate("window.__driver.find('combobox', 'Model')?.value ?? ''");
    return !chosen.empty();
  })) << page.evaluate("document.body.innerText");
  const std::string next = field.offered[(configured_at + 1) % field.offered.size()];
  EXPECT_TRUE(has(words_of(next), chosen)) << "the key chose " << chosen << "; after the default comes " << next;
  EXPECT_NE(chosen, kConfigured);
  EXPECT_NE(configured_at + 1, field.offered.size()) << "the configured model is the list's last: the first step cannot tell the next from the first";
  ASSERT_TRUE(page.fill("textbox", "Message", "the second message"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(log_shows(page, "Second answer.")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_EQ(model_asked_for(w.model, "the second message"), chosen);
  EXPECT_FALSE(page.screenshot("codex-model-key").empty());
}

// A reload of the window while a Codex turn runs: the turn still reads as
// running, its Stop there and nothing saying "Ready", and Stop ends it.
TEST(ConversationWindow, ACodexTurnRunningOverAReloadKeepsItsStop) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  AgentsWindow w;
  ASSERT_TRUE(w.start(claude, codex));
  PageDriver page(w.f);
  // "hold" is answered by a stream whose next event is an hour away: the
  // turn runs until it is stopped.
  w.model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
    if (r.user_text.find("hold") != std::string::npos)
      return ModelReply::say({"Holding ", "on."}).slow(std::chrono::hours(1));
    return ModelReply::say({"Before ", "the long turn."});
  });
  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "codex"));
  ASSERT_TRUE(page.fill("textbox", "Message", "say something first"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(log_shows(page, "Before the long turn.")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  // The window keeps its place as that conversation's once Codex named its
  // thread: the reload comes back to it.
  std::string place;
  ASSERT_TRUE(eventually([&] {
    place = w.f.kept_place();
    return place.find("/s/codex/") != std::string::npos;
  })) << place;

  ASSERT_TRUE(page.fill("textbox", "Message", "hold on"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.wait_for("button", "Stop"));
  // Reached by its text: which model it names is not what this asks.
  const auto asked_to_hold = [&] {
    const auto requests = w.model.model_requests();
    return std::ranges::any_of(requests, [](const ModelRequest& r) { return r.user_text.find("hold on") != std::string::npos; });
  };
  if (!eventually(asked_to_hold)) {
    const std::string shown = page.evaluate("document.body.innerText");
    // What Codex said on its standard error, from the header's button.
    page.evaluate(
        "[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith(\"Codex's standard error\"))?.click()");
    (void)eventually([&] { return page.evaluate("String(!!document.querySelector('[role=dialog]'))") == "true"; });
    FAIL() << "the second message never reached the model\n"
           << shown << "\n--- Codex's standard error:\n"
           << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''") << "\n--- model requests:\n"
           << [&] {
                std::string out;
                for (const auto& r : w.model.requests())
                  out += r.http.target + (r.side ? " (side) " : " ") + r.user_text.substr(0, 200) + "\n";
                return out;
              }();
  }

  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(log_shows(page, "Before the long turn.")) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(page.wait_for("button", "Stop")) << page.evaluate("document.body.innerText");
  const std::string ready =
      "String([...document.querySelectorAll('[role=status]')].some((s) => s.textContent.trim() === 'Ready'))";
  EXPECT_EQ(page.evaluate(ready), "false") << page.evaluate("document.body.innerText");
  EXPECT_FALSE(page.screenshot("codex-running-after-reload").empty());
  ASSERT_TRUE(page.click("button", "Stop"));
  EXPECT_TRUE(page.wait_gone("button", "Stop")) << page.evaluate("document.body.innerText");
  EXPECT_FALSE(page.screenshot("codex-stopped-after-reload").empty());
}

// A reload of the window while Claude's command waits for the person in Ask
// first: the command comes back as asked (neither failed nor a question that
// cannot be answered), and once approved it runs and reads done.
TEST(ConversationWindow, AClaudeCommandWaitingOverAReloadIsStillAskedAndRunsOnceApproved) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  AgentsWindow w;
  ASSERT_TRUE(w.start(claude, codex));
  PageDriver page(w.f);
  // The command is asked for once; Claude, resumed once the person answered,
  // is told the outcome in a message of its own and says it is done.
  w.model.respond_with([asked = std::make_shared<std::atomic<bool>>(false)](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
    if (r.follow_up || asked->exchange(true)) return ModelReply::say({"Done: ", "the tool ran."});
    return ModelReply::command("touch made-after-reload.txt");
  });
  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "claude"));
  ASSERT_TRUE(page.choose("Access mode", "default"));
  ASSERT_TRUE(page.fill("textbox", "Message", "run touch made-after-reload.txt"));
  ASSERT_TRUE(page.click("button", "Send"));
  const std::string card = "The agent wants to run a command";
  ASSERT_TRUE(page.wait_for("group", card)) << page.evaluate("document.body.innerText");
  // The window keeps its place as the session's once Claude named it.
  ASSERT_TRUE(eventually([&] { return w.f.kept_place().find("/s/claude/") != std::string::npos; }));

  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(page.wait_for("group", card)) << page.evaluate("document.body.innerText");
  const std::string log = "(document.querySelector('[role=log][aria-label=\"Conversation\"]')?.innerText ?? '')";
  const std::string says_failed = "String(/(^|\\n)\\s*failed\\s*(\\n|$)/.test(" + log + "))";
  const std::string unanswerable = "String(" + log + ".includes('cannot be answered from here'))";
  EXPECT_EQ(page.evaluate(says_failed), "false") << page.evaluate(log);
  EXPECT_EQ(page.evaluate(unanswerable), "false") << page.evaluate(log);
  EXPECT_FALSE(fs::exists(w.repo.path() / "made-after-reload.txt"));
  EXPECT_FALSE(page.screenshot("claude-asked-after-reload").empty());

  ASSERT_TRUE(page.click("button", "Approve", "group", card));
  ASSERT_TRUE(page.wait_gone("group", card));
  ASSERT_TRUE(log_shows(page, "Done: the tool ran.")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop")) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(fs::exists(w.repo.path() / "made-after-reload.txt"));
  EXPECT_TRUE(eventually([&] { return page.evaluate(log + ".includes('running')") == "false"; })) << page.evaluate(log);
  EXPECT_EQ(page.evaluate(says_failed), "false") << page.evaluate(log);
  EXPECT_EQ(page.evaluate(unanswerable), "false") << page.evaluate(log);
  EXPECT_FALSE(page.screenshot("claude-approved-after-reload").empty());
}

// The Codex thread whose rollout holds the text, from the rollout's name
// ("rollout-<time>-<thread id>.jsonl"); empty when none does.
std::string codex_thread_holding(const std::string& text) {
  const std::filesystem::path sessions = std::filesystem::path(env::get_or("CODEX_HOME", "")) / "sessions";
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(sessions, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (it->path().extension() != ".jsonl" || name.size() < 42) continue;
    std::ifstream in(it->path());
    std::stringstream body;
    body << in.rdbuf();
    if (body.str().find(text) != std::string::npos) return name.substr(name.size() - 42, 36);
  }
  return {};
}

// While a Codex turn runs, two messages wait behind it (the first over a
// reload, back in the box after it and sent again); its thread is archived
// in Codex behind the page's back and the turn stopped, so the first waiting
// message goes out and Codex refuses it. The other is not sent
// blindly: both are back in the message box, the page says so, and they are
// still there after a reload.
TEST(ConversationWindow, AMessageWaitingBehindACodexTurnThatCannotStartGoesBackToTheBox) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  AgentsWindow w;
  ASSERT_TRUE(w.start(claude, codex));
  PageDriver page(w.f);
  w.model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
    // Runs until it is stopped.
    if (r.user_text.find("take your time") != std::string::npos) return ModelReply::say({"Never ", "ends."}).slow(std::chrono::hours(1));
    return ModelReply::say({"The thread ", "is there."});
  });
  ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "codex"));
  ASSERT_TRUE(page.fill("textbox", "Message", "start the thread"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(log_shows(page, "The thread is there.")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  const std::string thread = codex_thread_holding("start the thread");
  ASSERT_FALSE(thread.empty());

  ASSERT_TRUE(page.fill("textbox", "Message", "take your time"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.wait_for("button", "Stop"));
  const std::string waiting = "document.querySelector('ul[aria-label=\"Waiting for the turn to end\"]')?.innerText ?? ''";
  const std::string box = "document.querySelector('textarea[aria-label=Message]')?.value ?? ''";
  const auto layout = [&] { return json_text(w.f.page_call("client_store_read", {{"store", "layout"}})); };
  for (const std::string text : {"refused by Codex", "kept for later"}) {
    ASSERT_TRUE(page.fill("textbox", "Message", text));
    ASSERT_TRUE(page.click("button", "Send"));
    ASSERT_TRUE(eventually([&] { return page.evaluate(waiting).find(text) != std::string::npos; })) << page.evaluate("document.body.innerText");
    if (text != "refused by Codex") continue;
    // Over a reload the turn runs on, and the message that waited is back in
    // the box, from where it is sent again behind that turn.
    ASSERT_TRUE(eventually([&] { return layout().find("refused by Codex") != std::string::npos; })) << layout();
    ASSERT_TRUE(page.reload());
    ASSERT_TRUE(eventually([&] { return page.evaluate(box) == text; })) << page.evaluate("document.body.innerText");
    ASSERT_TRUE(page.wait_for("button", "Stop"));
    ASSERT_TRUE(page.click("button", "Send"));
    ASSERT_TRUE(eventually([&] { return page.evaluate(waiting).find(text) != std::string::npos; })) << page.evaluate("document.body.innerText");
  }

  const auto workspaces = w.f.page_call("list_workspaces", nlohmann::json::object());
  ASSERT_TRUE(workspaces.is_array() && !workspaces.empty());
  w.f.page_call("archive_thread", {{"workspaceId", workspaces[0]["id"]}, {"threadId", thread}});
  ASSERT_TRUE(page.click("button", "Stop"));
  const std::string alert = "[...document.querySelectorAll('[role=alert]')].map(e => e.innerText).join('\\n')";
  ASSERT_TRUE(eventually([&] { return page.evaluate(alert).find("Codex did not start the turn: ") != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  const std::string said = "The 2 messages were not sent: they are back in the message box.";
  const std::string statuses = "[...document.querySelectorAll('[role=status]')].map(e => e.innerText).join('\\n')";
  ASSERT_TRUE(eventually([&] { return page.evaluate(statuses).find(said) != std::string::npos; })) << page.evaluate("document.body.innerText");
  const std::string both = "refused by Codex\n\nkept for later";
  EXPECT_EQ(page.evaluate(box), both);
  EXPECT_EQ(page.evaluate(waiting), "");
  EXPECT_EQ(page.evaluate("document.querySelector('[role=log]').innerText.includes('kept for later')"), "false");
  EXPECT_FALSE(page.screenshot("queued-back-in-box").empty());

  // Kept beside the page's tabs (written a moment after the change), then reloaded.
  ASSERT_TRUE(eventually([&] { return layout().find("refused by Codex\\n\\nkept for later") != std::string::npos; })) << layout();
  ASSERT_TRUE(page.reload());
  EXPECT_TRUE(eventually([&] { return page.evaluate(box) == both; })) << page.evaluate("document.body.innerText");
  EXPECT_FALSE(page.screenshot("queued-back-after-reload").empty());
}

TEST(ConversationWindow, SharedSessionPassesBetweenCodexAndClaude) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  AgentsWindow w;
  ASSERT_TRUE(w.start(claude, codex));
  PageDriver page(w.f);
  ASSERT_TRUE(page.click("button", "All sessions"));
  ASSERT_TRUE(page.click("button", "New shared session", "region", "Sessions"));
  ASSERT_TRUE(page.wait_for("textbox", "Message"));

  struct Turn {
    std::string engine, answer;
  };
  const std::vector<Turn> turns = {{"codex", "Codex opens the plan."}, {"claude", "Claude reviews the plan."}, {"codex", "Codex applies the review."}};
  std::size_t asked = 0;
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.engine);
    w.model.enqueue(ModelReply::say({turn.answer.substr(0, 6), turn.answer.substr(6)}));
    ASSERT_TRUE(page.choose("Agent", turn.engine));
    // The reply comes from the queue; the message names the turn only.
    ASSERT_TRUE(page.fill("textbox", "Message", "turn " + std::to_string(asked + 1) + " for " + turn.engine));
    ASSERT_TRUE(page.click("button", "Send"));
    ASSERT_TRUE(log_shows(page, turn.answer)) << page.evaluate("document.body.innerText") << "\nmodel requests: " << w.model.model_requests().size()
                                               << ", queued: " << w.model.queued();
    ASSERT_TRUE(page.wait_gone("button", "Stop")) << page.evaluate("document.body.innerText");
    ++asked;
  }
  ASSERT_EQ(asked, turns.size());
  // Each engine that joins is told the turns it missed, with who answered them.
  std::vector<std::string> texts;
  for (const auto& r : w.model.model_requests())
    if (r.user_text.find("Current user request:") != std::string::npos) texts.push_back(r.user_text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Turn 1\nUser: turn 1 for codex\ncodex: Codex opens the plan."), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("Turn 2\nUser: turn 2 for claude\nclaude: Claude reviews the plan."), std::string::npos) << texts[1];
  EXPECT_EQ(texts[1].find("Turn 1"), std::string::npos) << texts[1];
  EXPECT_EQ(page.evaluate("document.body.innerText.includes('Codex → Claude → Codex')"), "true");
  // What the engine was told stays out of the messages the user sees.
  EXPECT_EQ(page.evaluate("document.querySelector('[role=log]').innerText.includes('Shared session context sync')"), "false");
  EXPECT_FALSE(page.screenshot("shared").empty());
}

}  // namespace
}  // namespace tolvex::testing
