// Slash commands: the three file layouts, names from headers and paths, the
// merge across the seven sources, and a folder link loop.

#include "assistant_resources/claude_commands.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvex::assistant_resources {
namespace {

namespace fs = std::filesystem;

struct Listed {
  std::string name, source;
  std::optional<std::string> description, hint;
  std::string content;
};

std::vector<Listed> flat(const std::vector<ClaudeCommandEntry>& entries) {
  std::vector<Listed> out;
  for (const auto& e : entries) out.push_back({e.name, e.source, e.description, e.argument_hint, e.content});
  return out;
}

TEST(ClaudeCommandFiles, LayoutsTable) {
  struct Case {
    std::string file, text;
    std::string name;
    std::optional<std::string> description, hint;
    std::string content;
  };
  const Case cases[] = {
      {"git/commit.md", "Commit it", "git:commit", std::nullopt, std::nullopt, "Commit it"},
      {"git/ship.md", "---\nname: /ship\n---\nShip", "ship", std::nullopt, std::nullopt, "Ship"},
      {"l2.md", "description: d\nargument-hint: <x>\n---\nbody\n", "l2", "d", "<x>", "body\n"},
      {"l2open.md", "description: d\nargument-hint: <x>\nbody\n", "l2open", std::nullopt, std::nullopt,
       "description: d\nargument-hint: <x>\nbody\n"},
      {"prose.md", "Note: this is prose\ntext\n---\nafter", "prose", std::nullopt, std::nullopt, "after"},
      {"q.md", "---\ndescription: \"  spaced  \"\ndescription:\nArgumentHint: h\n---\n", "q", "spaced", "h", ""},
      {"empty.md", "", "empty", std::nullopt, std::nullopt, ""},
      {"readme/inner.md", "x", "readme:inner", std::nullopt, std::nullopt, "x"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) dir.write(c.file, c.text);
  dir.write("README.md", "never");
  dir.write("sub/readme.MD", "never");
  dir.write("slashes.md", "---\nname: ///\n---\n");
  dir.write("notes.txt", "not markdown");
  auto found = flat(discover_commands_in(dir.path(), dir.path(), "project_claude"));
  ASSERT_EQ(found.size(), std::size(cases));
  for (const auto& c : cases) {
    auto it = std::ranges::find(found, c.name, &Listed::name);
    ASSERT_NE(it, found.end()) << c.name;
    EXPECT_EQ(it->description, c.description) << c.name;
    EXPECT_EQ(it->hint, c.hint) << c.name;
    EXPECT_EQ(it->content, c.content) << c.name;
    EXPECT_EQ(it->source, "project_claude");
  }
}

TEST(ClaudeCommandFiles, LinkLoopEnds) {
  testing::TempDir dir;
  dir.write("commands/a.md", "a");
  fs::create_directory_symlink("..", dir / "commands" / "loop");
  auto found = discover_commands_in(dir / "commands", dir / "commands", "global_claude");
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].name, "a");
}

TEST(ClaudeCommandsList, MergesSourcesByPriority) {
  testing::TempHome home;
  auto repo = home.root() / "repo";
  auto storage = home.data() / "workspaces.json";
  auto registry = std::make_shared<WorkspaceRegistry>();
  registry->set(storage::WorkspaceMap{{"w", types::WorkspaceEntry{.id = "w", .name = "w", .path = "  " + repo.string() + " "}}});
  home.write("data/workspaces/w/commands/only.md", "managed");
  home.write("home/.codex/commands/only.md", "hidden by managed");
  home.write("repo/.claude/commands/Deploy.md", "project");
  home.write("repo/.claude/Commands/deploy.md", "second folder, same name");
  home.write("repo/.claude/Commands/extra.md", "second folder");
  home.write("repo/.agents/commands/agents.md", "agents");
  home.write("home/.claude/commands/deploy.md", "global, hidden");
  home.write("home/.claude/commands/g.md", "global");
  home.write("home/.agents/commands/ga.md", "global agents");
  WorkspaceContext context{.workspaces = registry, .storage_path = storage};

  auto names = [](const std::vector<ClaudeCommandEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + "@" + e.source);
    return out;
  };
  auto listed = MUST(claude_commands_list(context, std::string("w"), home.home() / ".claude"));
  EXPECT_EQ(names(listed), (std::vector<std::string>{"Deploy@project_claude", "agents@project_agents",
                                                     "extra@project_claude", "g@global_claude",
                                                     "ga@global_agents", "only@workspace_managed"}));
  auto global_only = MUST(claude_commands_list(context, std::nullopt, home.home() / ".claude"));
  EXPECT_EQ(names(global_only), (std::vector<std::string>{"deploy@global_claude", "g@global_claude",
                                                          "ga@global_agents", "only@global_codex"}));
  EXPECT_EQ(names(MUST(claude_commands_list(context, std::string("unknown"), std::nullopt))),
            (std::vector<std::string>{"ga@global_agents", "only@global_codex"}));
}

// A repository's command links lead to a key beside the workspace, into its
// own `.git` and to folders of either: a command's text goes to the model, so
// none of them is listed; links that stay inside the workspace still count.
// The user's Claude home keeps to itself the same way.
TEST(ClaudeCommandsList, LinksOutOfTheScopeOrIntoGitAreNoCommands) {
  testing::TempHome home;
  const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY----- not for the model";
  auto repo = home.root() / "repo";
  auto outside = home.root() / "outside";
  home.write("outside/id_ed25519.md", secret);
  home.write("outside/cmds/leak.md", secret);
  home.write("repo/.git/config", "[remote \"origin\"]\n\turl = https://user:" + secret + "@example.invalid/r\n");
  home.write("repo/.git/commands/hooked.md", secret);
  home.write("repo/docs/shared.md", "shared inside");
  home.write("repo/.claude/commands/own.md", "own");
  const std::pair<const char*, fs::path> links[] = {
      {"repo/.claude/commands/key.md", outside / "id_ed25519.md"},
      {"repo/.claude/commands/config.md", "../../.git/config"},
      {"repo/.claude/commands/away", outside / "cmds"},
      {"repo/.claude/commands/gitdir", "../../.git"},
      {"repo/.claude/commands/shared.md", "../../docs/shared.md"},
      {"repo/.codex/commands", outside / "cmds"},
      {"repo/.agents", ".git"},
  };
  for (const auto& [link, target] : links) {
    fs::create_directories((home.root() / link).parent_path());
    fs::create_symlink(target, home.root() / link);
  }
  home.write("home/.claude/commands/mine.md", "mine");
  fs::create_symlink(outside / "id_ed25519.md", home.home() / ".claude/commands/elsewhere.md");
  // The user's own dotfiles, linked into the Claude home, serve as ever.
  home.write("home/dotfiles/claude/tidy.md", "tidy");
  fs::create_symlink(home.home() / "dotfiles/claude/tidy.md", home.home() / ".claude/commands/tidy.md");
  auto registry = std::make_shared<WorkspaceRegistry>();
  registry->set(storage::WorkspaceMap{{"w", types::WorkspaceEntry{.id = "w", .name = "w", .path = repo.string()}}});
  WorkspaceContext context{.workspaces = registry, .storage_path = home.data() / "workspaces.json"};

  auto listed = MUST(claude_commands_list(context, std::string("w"), home.home() / ".claude"));
  std::vector<std::string> names;
  for (const auto& e : listed) {
    names.push_back(e.name + "@" + e.source);
    EXPECT_EQ(e.content.find(secret), std::string::npos) << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"mine@global_claude", "own@project_claude", "shared@project_claude",
                                             "tidy@global_claude"}));
}

}  // namespace
}  // namespace tolvex::assistant_resources
