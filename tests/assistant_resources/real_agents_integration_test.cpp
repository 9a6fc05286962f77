// What the listings show against what the real agents read: every skill
// listed from an agent's own sources (a plug-in `claude plugin install` put
// in place included) reaches that agent's model request with its
// description, and a listed slash command's body is what `claude -p "/name"`
// sends.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assistant_resources/claude_commands.h"
#include "assistant_resources/commands.h"
#include "core/process.h"
#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::assistant_resources {
namespace {

using testing::ModelReply;

// The same folders are read twice, once by the listing and once by a real claude process, and the
// model service keeps the requests that claude sends. The listing is then checked against those
// requests, so a skill that is listed but not read by the agent fails the test.
TEST(AssistantResourcesRealClaude, ListedSkillsAndCommandsAreWhatClaudeReads) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  testing::TempHome home;
  testing::ModelService model;
  auto setup = testing::claude_setup(home, model, claude);
  testing::write_file(setup.work / ".claude/skills/proj-marker/SKILL.md",
                      "---\nname: proj-marker\ndescription: Project marker skill for tests\n---\nDo the project thing.\n");
  home.write("home/.claude/skills/home-marker/SKILL.md",
             "---\nname: home-marker\ndescription: Home marker skill for tests\n---\nDo the home thing.\n");
  // The subfolder becomes a prefix of the command's name, so sub/x.md is listed and called as
  // "sub:x".
  home.write("home/.claude/commands/sub/x.md", "---\ndescription: Sub x\n---\nSLASH-BODY-MARKER with $ARGUMENTS\n");
  // A plug-in from a local marketplace, installed by claude itself.
  home.write("market/.claude-plugin/marketplace.json",
             R"({"name":"local-market","owner":{"name":"Test"},"plugins":[{"name":"demo","source":"./plugins/demo",)"
             R"("description":"Demo plugin","version":"1.0.0"}]})");
  home.write("market/plugins/demo/.claude-plugin/plugin.json", R"({"name":"demo","version":"1.0.0","description":"Demo"})");
  home.write("market/plugins/demo/skills/plug-marker/SKILL.md",
             "---\nname: plug-marker\ndescription: Plugin marker skill for tests\n---\nDo the plug-in thing.\n");
  // The order matters: "demo@local-market" names a marketplace that claude knows of just after the
  // first command has added it.
  for (std::vector<std::string> args : {std::vector<std::string>{"plugin", "marketplace", "add", (home.root() / "market").string()},
                                        std::vector<std::string>{"plugin", "install", "demo@local-market"}}) {
    args.insert(args.begin(), setup.argv[0]);
    auto ran = process::run({.argv = args, .env = setup.env, .cwd = setup.work.string()}, testing::hang_deadline());
    ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->stdout_text + ran->stderr_text : ran.error());
  }

  auto registry = std::make_shared<WorkspaceRegistry>();
  registry->set(storage::WorkspaceMap{{"w", types::WorkspaceEntry{.id = "w", .name = "w", .path = setup.work.string()}}});
  AssistantResourcesDeps deps{.workspaces = registry, .storage_path = home.data() / "workspaces.json"};
  // The listing runs after the install, since the plug-in's skills folder has to be in place to be
  // found.
  auto skills = skills_list(deps, "w", std::nullopt);
  ASSERT_TRUE(skills) << skills.error();
  // Sources of other agents are dropped here, because claude isn't expected to send them.
  std::vector<nlohmann::json> from_claude;
  for (const auto& skill : *skills)
    if (skill["source"] == "project_claude" || skill["source"] == "global_claude" ||
        skill["source"] == "global_claude_plugin")
      from_claude.push_back(skill);
  // One skill each from the project, the home folder and the plug-in. Without this check an empty
  // list would let the loop over the request body pass with nothing compared.
  ASSERT_EQ(from_claude.size(), 3U) << skills->dump();

  // Runs one claude turn and returns the body of the last request it made. The reply is queued
  // before the process starts, so that it is ready when the request arrives.
  auto run = [&](const std::string& prompt) {
    model.enqueue(ModelReply::say({"Done."}));
    auto before = model.model_requests().size();
    auto ran = process::run({.argv = {setup.argv[0], "-p", "--output-format", "stream-json", "--verbose", prompt},
                             .env = setup.env,
                             .cwd = setup.work.string()},
                            testing::hang_deadline());
    EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->stdout_text + ran->stderr_text : ran.error());
    auto requests = model.model_requests();
    // Without a new request, `back()` would return the previous turn's body and the search could
    // match old text. The checks in this lambda are EXPECTs because ASSERT needs a function that
    // returns void, so the empty case is handled again in the return.
    EXPECT_GT(requests.size(), before);
    return requests.empty() ? std::string() : requests.back().http.body;
  };

  auto body = run("hello");
  for (const auto& skill : from_claude) {
    // The body is searched as raw JSON text. That works because the markers hold no quotes,
    // backslashes or other characters that JSON would escape.
    EXPECT_NE(body.find(skill["name"].get<std::string>()), std::string::npos) << skill.dump();
    EXPECT_NE(body.find(skill["description"].get<std::string>()), std::string::npos) << skill.dump();
  }

  WorkspaceContext context{.workspaces = registry, .storage_path = deps.storage_path};
  auto commands = claude_commands_list(context, std::string("w"), home.home() / ".claude");
  ASSERT_TRUE(commands);
  auto sub = std::ranges::find(*commands, "sub:x", &ClaudeCommandEntry::name);
  ASSERT_NE(sub, commands->end());
  EXPECT_EQ(sub->source, "global_claude");
  // The file says "$ARGUMENTS" and the request must say "arg", so a match proves that claude found
  // the command and filled in its argument, not merely that it passed the typed line on.
  auto sent = run("/sub:x arg");
  EXPECT_NE(sent.find("SLASH-BODY-MARKER with arg"), std::string::npos) << sent.substr(0, 2000);
}

// One plain turn of codex (exec) and gemini (-p): the skills listed from
// their own sources are in the model's request with their descriptions.
TEST(AssistantResourcesRealAgents, CodexAndGeminiReadTheListedSkills) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  struct Case {
    std::string agent;
    std::vector<std::string> sources;
  };
  // Each agent is checked against its own sources, with one skill planted per source: one for
  // codex and two for gemini.
  const Case cases[] = {{"codex", {"global_codex"}}, {"gemini", {"project_gemini", "global_gemini"}}};
  for (const auto& c : cases) {
    // A new home and model service for each agent keep the first agent's requests out of the
    // second one's search.
    testing::TempHome home;
    testing::ModelService model;
    auto setup = c.agent == "codex" ? testing::codex_setup(home, model, codex) : testing::gemini_setup(home, model, gemini);
    // All three skills are written in both rounds, so the other agent's skills may be listed too;
    // the filter by source below takes them out.
    home.write("home/.codex/skills/codex-marker/SKILL.md",
               "---\nname: codex-marker\ndescription: Codex home marker skill\n---\nBody.\n");
    home.write("home/.gemini/skills/gemini-home-marker/SKILL.md",
               "---\nname: gemini-home-marker\ndescription: Gemini home marker skill\n---\nBody.\n");
    testing::write_file(setup.work / ".gemini/skills/gemini-proj-marker/SKILL.md",
                        "---\nname: gemini-proj-marker\ndescription: Gemini project marker skill\n---\nBody.\n");
    auto registry = std::make_shared<WorkspaceRegistry>();
    registry->set(
        storage::WorkspaceMap{{"w", types::WorkspaceEntry{.id = "w", .name = "w", .path = setup.work.string()}}});
    AssistantResourcesDeps deps{.workspaces = registry, .storage_path = home.data() / "workspaces.json"};
    auto skills = skills_list(deps, "w", std::nullopt);
    ASSERT_TRUE(skills) << skills.error();
    std::vector<nlohmann::json> expected;
    for (const auto& skill : *skills)
      if (std::ranges::find(c.sources, skill["source"].get<std::string>()) != c.sources.end()) expected.push_back(skill);
    // The count must equal the number of sources, which also rules out an empty list that would
    // make the last loop pass unseen.
    ASSERT_EQ(expected.size(), c.sources.size()) << c.agent << " " << skills->dump();

    model.set_fallback(ModelReply::say({"Done."}));
    // codex exec refuses to run outside a Git repository unless told to skip that check. Both
    // agents get the same plain "hello", which mentions no skill, so a marker in a request comes
    // from the agent's own scan.
    std::vector<std::string> argv =
        c.agent == "codex"
            ? std::vector<std::string>{setup.argv[0], "exec", "--json", "--skip-git-repo-check", "hello"}
            : std::vector<std::string>{setup.argv[0], "-p", "hello", "-o", "stream-json", "--skip-trust", "-m",
                                       "gemini-2.5-flash"};
    auto ran = process::run({.argv = argv, .env = setup.env, .cwd = setup.work.string()}, testing::hang_deadline());
    EXPECT_TRUE(ran && ran->status.success()) << c.agent << (ran ? ran->stdout_text + ran->stderr_text : ran.error());
    // The bodies of all requests are joined, because the turn may take several and the skills need
    // to be in just one of them.
    std::string bodies;
    for (const auto& request : model.model_requests()) bodies += request.http.body;
    for (const auto& skill : expected) {
      EXPECT_NE(bodies.find(skill["name"].get<std::string>()), std::string::npos) << c.agent << " " << skill.dump();
      EXPECT_NE(bodies.find(skill["description"].get<std::string>()), std::string::npos) << c.agent << " " << skill.dump();
    }
  }
}

}  // namespace
}  // namespace tolvex::assistant_resources
