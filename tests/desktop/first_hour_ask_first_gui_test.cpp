// A person's first hour with the four agents in "Ask first", in the real
// window against the loopback model service: in one git repository, each
// agent is asked for a shell command that writes a file and for a change of a
// file. An agent that can ask shows its question before anything reaches the
// disk, and the answer given (declined or approved) is what the disk shows;
// one that cannot ask says so in words and leaves the disk alone. Each
// conversation reopened after a reload shows what it showed live, and no
// text on the way is written for a program instead of a person. Gemini in a
// folder it does not trust yet says what the person can do, in words, and
// answers once the folder is trusted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "core/sync.h"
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
namespace first_hour_ask_first {
namespace fs = std::filesystem;
using nlohmann::json;

// The visible texts and accessible names of the page that read as written for
// a program: bridge talk, a person said no where nobody was asked, an error
// code shown as it is, a JSON dump.
constexpr const char* kProgramTalk = R"JS((() => {
  const visible = (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
  const texts = document.body.innerText.split('\n');
  for (const el of document.querySelectorAll('[aria-label], [title], [placeholder], [alt]'))
    if (visible(el)) for (const a of ['aria-label', 'title', 'placeholder', 'alt']) if (el.hasAttribute(a)) texts.push(el.getAttribute(a));
  const rules = [/\bGUI\b/, /recoverable/i, /The user rejected permission/i, /\bE_[A-Z0-9_]+\b/,
                 /\b[A-Z][A-Z0-9]+(?:_[A-Z0-9]+)+\b/, /[{\[]\s*"[^"\n]+"\s*:/, /^\s*(?:null|undefined|\[object Object\])\s*$/];
  return JSON.stringify(texts.filter((t) => rules.some((r) => r.test(t))));
})())JS";

std::string log_text(PageDriver& page) {
  return page.evaluate("document.querySelector('[role=log][aria-label=\"Conversation\"]')?.innerText ?? ''");
}

// All the conversation shows, a folded output included (a card's output is
// open while its command runs and folded when read back), one space for each
// run of white space.
std::string log_content(PageDriver& page) {
  return page.evaluate(
      "(document.querySelector('[role=log][aria-label=\"Conversation\"]')?.textContent ?? '').replace(/\\s+/g, ' ').trim()");
}

// The name of the tab shown in the workspace's tab list.
std::string open_tab(PageDriver& page, const std::string& workspace) {
  return page.evaluate("[...document.querySelectorAll('[role=tablist]')].find((l) => l.getAttribute('aria-label') === " +
                       json_text(json(workspace)) +
                       ")?.querySelector('[role=tab][aria-selected=true]')?.textContent.replace(/\\s+/g, ' ').trim() ?? ''");
}


// One agent of the walk: what it is asked for, and what the person answers.
struct Walk {
  std::string engine;
  // It asks before a command or a file change runs (else it refuses in words).
  bool asks;
  std::string command_file, change_file;
  bool approve_command;  // the change gets the other answer
  // Said in the conversation where it cannot ask: about the command, the change.
  std::string command_refused, change_refused;
};

// Claude's refusal is turned into a question only for a command the page
// can carry out itself (one file made or removed); any other command is
// refused in words, which its conversation shows.
// Codex runs what a person allowed inside bubblewrap, which needs a user
// namespace of its own: where none can be made (a chroot, many containers) the
// command fails in the sandbox, and Codex's walk cannot show it carried out.
// Why, or nothing where one can be made.
std::string codex_sandbox_missing() {
  auto tried = process::run({.argv = {"unshare", "--user", "true"}}, hang_deadline());
  if (tried && tried->status.success()) return "";
  return "no user namespace can be made here (a chroot or a container): Codex's sandbox cannot run what was "
         "approved, so Codex's walk was left out";
}

std::string command_of(const Walk& w) {
  return w.engine == "claude" ? "touch " + w.command_file : "echo " + w.engine + " > " + w.command_file;
}

// The model's reply to a request of the walk's messages: "run CMD" asks for
// the shell, "write FILE" for the agent's own way of changing a file; with the
// tool's result in, it says it is done.
// `asked` keeps the last message that asked for a tool: Claude, resumed once
// the person answered, is told the outcome in a message of its own.
std::optional<ModelReply> reply_to(const ModelRequest& r, const fs::path& repo, std::string& asked) {
  if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
  // The person's message is the last part: an agent may send its context
  // before it in the same message (Gemini's ends in a closing tag).
  const std::string& said = r.user_text;
  std::string text;
  for (const char* verb : {"run ", "write "})
    for (auto at = said.find(verb); at != std::string::npos; at = said.find(verb, at + 1))
      if (at == 0 || said[at - 1] == '\n' || said[at - 1] == '>') text = said.substr(at, said.find('\n', at) - at);
  if (r.follow_up || text.empty()) return ModelReply::say({"Finished: ", asked});
  asked = text;
  if (text.starts_with("run ")) return ModelReply::command(text.substr(4));
  const std::string file = text.substr(6);
  const std::string content = "written for " + file + "\n";
  ModelReply reply;
  ModelToolCall call;
  switch (r.api) {
    case ModelApi::Anthropic:
      call.name = "Write";
      call.input_json = json{{"file_path", (repo / file).string()}, {"content", content}}.dump();
      break;
    case ModelApi::Responses:
      call.name = "apply_patch";
      call.input_json = "*** Begin Patch\n*** Add File: " + file + "\n+written for " + file + "\n*** End Patch\n";
      break;
    case ModelApi::Gemini:
      call.name = "write_file";
      call.input_json = json{{"file_path", (repo / file).string()}, {"content", content}}.dump();
      break;
    default:
      call.name = "write";
      call.input_json = json{{"filePath", (repo / file).string()}, {"content", content}}.dump();
  }
  reply.tool = call;
  return reply;
}

struct Window {
  ModelService model;
  GitRepo repo;
  ProgramFixture f;
  std::string name;
  env::ScopedOverrides saved;

  bool start(const fs::path& claude, const fs::path& codex, const fs::path& gemini, const fs::path& opencode) {
    repo.write("README.md", "# orchard\n");
    repo.commit_all("first");
    if (!f.program) return false;
    // Every agent's model is the loopback one, its home the program's.
    std::vector<std::pair<std::string, std::optional<std::string>>> overrides;
    for (const auto& setup : {codex_setup(f.home, model, codex, {.model = "gpt-5.5"}), claude_setup(f.home, model, claude),
                              gemini_setup(f.home, model, gemini), opencode_setup(f.home, model, opencode, {.work = repo.path()})})
      for (const auto& [key, value] : setup.env)
        if (key != "PATH") overrides.emplace_back(key, value);
    // The person trusts the folder they add, as Gemini's own question keeps
    // it (Gemini refuses an untrusted folder otherwise).
    trust_for_gemini({repo.path()});
    // The agents' launchers run node and their own programs beside them.
    overrides.emplace_back("PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
    env::apply_overrides(overrides);
    model.respond_with([root = repo.path(), asked = std::make_shared<core::Synchronized<std::string>>()](const ModelRequest& r) {
      return asked->with([&](std::string& last) { return reply_to(r, root, last); });
    });
    f.program->state()->app_settings.with([&](types::AppSettings& s) {
      s.claude_bin = claude.string();
      s.codex_bin = codex.string();
      s.gemini_enabled = true;
      s.opencode_enabled = true;
      // New conversations start elsewhere: "Ask first" is chosen in the page.
      s.default_access_mode = "current";
    });
    if (!f.wait_for_page()) return false;
    PageDriver page(f);
    name = repo.path().filename().string();
    return add_workspace_from_page(page, repo.path()) && page.wait_for("tab", "Home", "tablist", name);
  }

  bool exists(const std::string& file) const { return fs::exists(repo.path() / file); }

  // Gemini's list of the folders the person trusts.
  void trust_for_gemini(const std::vector<fs::path>& folders) const {
    json trusted = json::object();
    for (const auto& folder : folders) trusted[folder.string()] = "TRUST_FOLDER";
    write_file(AgentHome(f.home).home / ".gemini" / "trustedFolders.json", trusted.dump(2));
  }
};

// Sends one message of the walk and answers what the agent asks, as the
// person decided, up to the end of the turn.
void ask_and_answer(Window& w, PageDriver& page, const Walk& a, const std::string& message, const std::string& file,
                    const std::string& card, bool approve, const std::string& refused) {
  SCOPED_TRACE(message);
  ASSERT_TRUE(page.fill("textbox", "Message", message));
  ASSERT_TRUE(page.click("button", "Send"));
  // The turn's last word: the agent's answer once the tool's outcome is in,
  // or the refusal of an agent that cannot ask.
  const std::string last = a.asks ? "Finished: " + message : refused;
  if (a.asks) {
    const std::string asked = "String(!!window.__driver.find('group', " + json_text(json(card)) + "))";
    ASSERT_TRUE(pump_until([&] { return page.evaluate(asked) == "true" || log_text(page).find(last) != std::string::npos; }));
    ASSERT_EQ(page.evaluate(asked), "true") << "not asked:\n" << page.evaluate("document.body.innerText");
    // Asked before anything happened on disk.
    EXPECT_FALSE(w.exists(file)) << file << " was written before the person answered";
    EXPECT_EQ(page.evaluate(kProgramTalk), "[]");
    EXPECT_FALSE(page.screenshot(a.engine + "-asks-" + file).empty());
    ASSERT_TRUE(page.click("button", approve ? "Approve" : "Decline", "group", card));
  }
  ASSERT_TRUE(page.wait_gone("group", card));
  // Over when the last word shows; an error the log shows ends the wait.
  const std::string failed = "String(!!document.querySelector('[role=log][aria-label=\"Conversation\"] [role=alert]'))";
  ASSERT_TRUE(pump_until([&] { return log_text(page).find(last) != std::string::npos || page.evaluate(failed) == "true"; }));
  ASSERT_NE(log_text(page).find(last), std::string::npos) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop")) << page.evaluate("document.body.innerText");
  if (a.asks) {
    EXPECT_EQ(w.exists(file), approve) << file << (approve ? " is missing though approved" : " was written though declined");
  } else {
    EXPECT_FALSE(w.exists(file)) << file << " was written in Ask first by an agent that cannot ask";
  }
  EXPECT_EQ(page.evaluate(kProgramTalk), "[]");
}

TEST(FirstHourAskFirst, EachAgentAsksOrSaysWhyAndEachConversationReopensAsItWasLive) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  Window w;
  ASSERT_TRUE(w.start(claude, codex, gemini, opencode));
  PageDriver page(w.f);

  std::vector<Walk> walks = {
      // claude -p refuses by itself; the page asks the person and carries
      // out what was approved (a file written, one made by `touch`).
      {"claude", true, "claude-command.txt", "claude-change.txt", false, "", ""},
      {"codex", true, "codex-command.txt", "codex-change.txt", true, "", ""},
      // gemini -p and opencode run cannot ask a person: they refuse.
      {"gemini", false, "gemini-command.txt", "gemini-change.txt", false, "Gemini cannot ask before it runs a command",
       "Gemini cannot ask before it changes a file"},
      {"opencode", false, "opencode-command.txt", "opencode-change.txt", false, "OpenCode refused the command",
       "OpenCode refused the file change"},
  };
  const std::string no_sandbox = codex_sandbox_missing();
  if (!no_sandbox.empty()) std::erase_if(walks, [](const Walk& a) { return a.engine == "codex"; });
  std::map<std::string, std::string> live, tab;
  for (const Walk& a : walks) {
    SCOPED_TRACE(a.engine);
    ASSERT_TRUE(page.click("tab", "Home", "tablist", w.name));
    ASSERT_TRUE(page.click("button", "New conversation"));
    ASSERT_TRUE(page.choose("Agent", a.engine));
    ASSERT_TRUE(page.choose("Access mode", "default"));
    if (a.engine == "opencode") {
      // OpenCode sets up its store on its first run (the page's read of its
      // agents); a turn started beside it could meet the half-made store.
      ASSERT_TRUE(pump_until([&] {
        return page.evaluate("String(!!document.querySelector('select[aria-label=\"OpenCode agent\"] option[value=\"plan\"]'))") == "true";
      }));
    }
    ASSERT_NO_FATAL_FAILURE(ask_and_answer(w, page, a, "run " + command_of(a), a.command_file,
                                           "The agent wants to run a command", a.approve_command, a.command_refused));
    ASSERT_NO_FATAL_FAILURE(ask_and_answer(w, page, a, "write " + a.change_file, a.change_file,
                                           "The agent wants to change files", !a.approve_command, a.change_refused));
    live[a.engine] = log_content(page);
    tab[a.engine] = open_tab(page, w.name);
    EXPECT_FALSE(page.screenshot(a.engine + "-live").empty());
  }

  // Reopened as a person would: the page reloaded, each conversation's tab
  // clicked, and read back from what its agent keeps.
  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", w.name)) << page.evaluate("document.body.innerText");
  for (const Walk& a : walks) {
    SCOPED_TRACE(a.engine);
    ASSERT_TRUE(page.click("tab", tab[a.engine], "tablist", w.name)) << tab[a.engine];
    // Read in once the person's first message, the last one and all after
    // it are there.
    std::string reopened;
    const std::string& was = live[a.engine];
    const std::string tail = was.substr(was.rfind("write " + a.change_file));
    ASSERT_TRUE(pump_until([&] {
      reopened = log_content(page);
      return reopened.starts_with("run " + command_of(a)) && reopened.find(tail) != std::string::npos;
    })) << "reopened:\n" << reopened << "\nlive:\n" << was;
    EXPECT_EQ(reopened, live[a.engine]);
    EXPECT_EQ(page.evaluate(kProgramTalk), "[]");
    EXPECT_FALSE(page.screenshot(a.engine + "-reopened").empty());
  }
  // A second folder, one Gemini does not trust yet (a newcomer's case): the
  // first message is answered with what the person can do about it, in the
  // page's words, not Gemini's flag and variable; once the folder is
  // trusted the same conversation answers.
  GitRepo untrusted;
  untrusted.write("notes.txt", "plain\n");
  untrusted.commit_all("first");
  const std::string other = untrusted.path().filename().string();
  ASSERT_TRUE(add_workspace_from_page(page, untrusted.path()));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", other)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "gemini"));
  const std::string said = "Gemini does not trust this folder yet, so it did not answer.";
  ASSERT_TRUE(page.fill("textbox", "Message", "say hello"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(pump_until([&] { return log_text(page).find(said) != std::string::npos; })) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_NE(log_text(page).find("Terminal tab"), std::string::npos) << log_text(page);
  EXPECT_EQ(log_text(page).find("--skip-trust"), std::string::npos) << log_text(page);
  EXPECT_EQ(page.evaluate(kProgramTalk), "[]");
  EXPECT_FALSE(page.screenshot("gemini-untrusted").empty());
  w.trust_for_gemini({w.repo.path(), untrusted.path()});
  ASSERT_TRUE(page.fill("textbox", "Message", "say hello again"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(pump_until([&] { return log_text(page).find("Finished: ") != std::string::npos; })) << log_text(page);
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_EQ(log_text(page).find("Error resuming session"), std::string::npos) << log_text(page);
  EXPECT_FALSE(page.screenshot("gemini-trusted-answers").empty());

  // The other agents' walks ran; Codex's is the part left out.
  if (!no_sandbox.empty()) GTEST_SKIP() << no_sandbox;
}

}  // namespace first_hour_ask_first
}  // namespace tolvex::testing
