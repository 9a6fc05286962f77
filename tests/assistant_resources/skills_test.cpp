// Skills: one folder's scan (folder skills, loose files, links, the size
// limit), descriptions, the merge rules, custom roots, plug-in roots, and the
// command's remote forwarding and app-server fallback.

#include "assistant_resources/skills.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant_resources/commands.h"
#include "core/log.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::assistant_resources {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Joins name and source into one string, so that a single comparison checks the order, the names
// and where each entry came from.
std::vector<std::string> labels(const std::vector<SkillEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name + "@" + e.source);
  return out;
}

TEST(SkillScan, OneFolder) {
  testing::TempDir dir;
  dir.write("skills/alpha/SKILL.md", "---\nname: alpha\ndescription: 'Does alpha'\n---\n");
  dir.write("skills/Beta.MD", "loose");
  dir.write("skills/notes.txt", "ignored");
  // The limit is inclusive: a file of exactly kSkillFileMaxBytes is listed, and one byte more is
  // skipped. The loose file is two bytes over, so the two log lines differ in size as well as
  // path.
  dir.write("skills/exact/SKILL.md", std::string(kSkillFileMaxBytes, 'x'));
  dir.write("skills/over/SKILL.md", std::string(kSkillFileMaxBytes + 1, 'x'));
  dir.write("skills/huge.md", std::string(kSkillFileMaxBytes + 2, 'x'));
  dir.write("elsewhere/real.md", "---\ndescription: real\n---\n");
  dir.write("target/SKILL.md", "target");
  // Two kinds of link: "linked" is a real folder whose SKILL.md is a link, and "via-link" is
  // itself a link to a folder. The second is listed under the link's name; the first isn't in the
  // expected result.
  fs::create_directory(dir / "skills" / "linked");
  fs::create_symlink(dir / "elsewhere" / "real.md", dir / "skills" / "linked" / "SKILL.md");
  fs::create_directory_symlink(dir / "target", dir / "skills" / "via-link");
  // The links lead beside the skills folder, still inside the project.
  log::CaptureLog log;
  // The third argument is the folder that links may not lead out of. It is the parent of "skills"
  // here, so "target" beside it is still within bounds. The log capture has to exist before this
  // call to see its lines.
  auto found = MUST(discover_skills_in(dir / "skills", "project_claude", dir.path()));
  // A skipped file is named with its size, a folder's SKILL.md as nested.
  const auto over = (dir / "skills" / "over" / "SKILL.md").string();
  const auto huge = (dir / "skills" / "huge.md").string();
  EXPECT_TRUE(log.contains(fmt::format("Skipping oversized nested skill file {} ({} bytes)", over, kSkillFileMaxBytes + 1)));
  EXPECT_TRUE(log.contains(fmt::format("Skipping oversized skill file {} ({} bytes)", huge, kSkillFileMaxBytes + 2)));
  // The nested file must not also be reported with the wording for loose files.
  EXPECT_FALSE(log.contains("Skipping oversized skill file " + over));
  // Names sort by byte value, capitals first, and a loose file is named without its extension. The
  // index 1 used below for "alpha" depends on this order.
  EXPECT_EQ(labels(found), (std::vector<std::string>{"Beta@project_claude", "alpha@project_claude",
                                                     "exact@project_claude", "via-link@project_claude"}));
  EXPECT_EQ(found[1].description, "Does alpha");
  EXPECT_EQ(found[1].path, (dir / "skills" / "alpha" / "SKILL.md").string());
  EXPECT_TRUE(MUST(discover_skills_in(dir / "missing", "custom")).empty());
  // A missing root is an empty result, but a root that exists and isn't a folder is an error.
  EXPECT_FALSE(discover_skills_in(dir / "skills" / "Beta.MD", "custom")) << "a root that is a file fails";
}

TEST(SkillScan, DescriptionTable) {
  auto lines = [](int blank) {
    std::string text = "---\n";
    for (int i = 0; i < blank; ++i) text += "\n";
    return text + "description: late\n---\n";
  };
  struct Case {
    std::string text;
    std::optional<std::string> description;
  };
  // A repeated key replaces the earlier value, but a block marker such as "|" or ">-" counts as no
  // value and leaves the earlier one standing, hence "first". A header that is never opened or
  // never closed within the limit gives nothing.
  const Case cases[] = {
      {"---\nname: x\nDescription: 'A phrase'\n---\n", "A phrase"},
      {"---\ndescription: |\n---\n", std::nullopt},
      {"---\ndescription: first\ndescription: >-\n---\n", "first"},
      {"---\ndescription: a\ndescription: b\n---\n", "b"},
      {"---\ndescription: never closed\n", std::nullopt},
      {"description: no opening\n---\n", std::nullopt},
      {"---\r\ndescription: \"crlf\"\r\n---\r\n", "crlf"},
      {lines(27), "late"},           // closing delimiter on line 30: the 29th line read
      {lines(28), std::nullopt},     // on line 31
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // Each row overwrites the same file, since the function takes a path and not text.
    auto file = dir.write("s.md", c.text);
    EXPECT_EQ(extract_description(file), c.description) << c.text;
  }
}

TEST(SkillMerge, ProjectSourcesHideByNameGlobalsOnlyTheirOwnRepeats) {
  auto e = [](std::string name, std::string source) { return SkillEntry{.name = std::move(name), .source = std::move(source)}; };
  // The lists are matched to sources by position, so the empty ones hold their places and must not
  // be removed.
  auto merged = merge_skills_by_priority({
      {},
      {e("Lint", "project_claude")},
      {e("lint", "project_codex"), e("fmt", "project_codex")},
      {},
      {},
      {e("c", "custom"), e("c", "custom")},
      {e("lint", "global_claude")},
      {},
      {e("fmt", "global_codex"), e("fmt", "global_codex")},
      {e("fmt", "global_agents")},
      {},
  });
  // "Lint" hides project_codex's "lint", as names compare without case, but not the global "lint".
  // "fmt" from project_codex likewise leaves both global ones in place; just the repeats within
  // one source, "c" and global_codex's "fmt", are dropped. Entries with equal names keep the order
  // of the input lists.
  EXPECT_EQ(labels(merged), (std::vector<std::string>{"Lint@project_claude", "c@custom", "fmt@project_codex",
                                                      "fmt@global_codex", "fmt@global_agents", "lint@global_claude"}));
}

TEST(SkillRoots, CustomAndPluginRoots) {
  testing::TempHome home;
  // The "~" form and the padded full path come to the same folder, so one root is left; blank
  // entries are dropped.
  auto roots = normalize_custom_skill_roots({"~/skills", "  " + (home.home() / "skills").string() + "  ", "", "  "});
  EXPECT_EQ(roots, (std::vector<fs::path>{home.home() / "skills"}));

  auto claude = home.home() / ".claude";
  // A plug-in's skills folder is found directly below the plug-in ("flat") or one level deeper
  // below its version ("1.0.0"). The folder named "other" gives no root.
  home.write("home/.claude/plugins/cache/market/plugin/1.0.0/skills/p/SKILL.md", "x");
  home.write("home/.claude/plugins/cache/market/flat/skills/f/SKILL.md", "x");
  home.write("home/.claude/plugins/cache/market/plugin/1.0.0/other/q/SKILL.md", "x");
  EXPECT_EQ(default_claude_plugin_skills_roots(claude),
            (std::vector<fs::path>{claude / "plugins/cache/market/flat/skills",
                                   claude / "plugins/cache/market/plugin/1.0.0/skills"}));
  EXPECT_TRUE(default_claude_plugin_skills_roots(std::nullopt).empty());
}

class SkillsListTest : public ::testing::Test {
 protected:
  // Neither the scan nor the app-server call is set here, so a test that leaves them alone reads
  // the real folders under `home_`. The two tests of failure and forwarding put in their own
  // functions.
  SkillsListTest() {
    registry_->set(storage::WorkspaceMap{
        {"w", types::WorkspaceEntry{.id = "w", .name = "w", .path = (home_.root() / "repo").string()}}});
    deps_.workspaces = registry_;
    deps_.storage_path = home_.data() / "workspaces.json";
  }
  testing::TempHome home_;
  std::shared_ptr<WorkspaceRegistry> registry_ = std::make_shared<WorkspaceRegistry>();
  AssistantResourcesDeps deps_;
};

TEST_F(SkillsListTest, ListsEverySourceOfTheWorkspace) {
  home_.write("data/workspaces/w/skills/managed/SKILL.md", "m");
  home_.write("repo/.claude/skills/Review/SKILL.md", "---\ndescription: claude review\n---\n");
  home_.write("repo/.codex/skills/review/SKILL.md", "hidden by the Claude one");
  home_.write("repo/.gemini/skills/gem.md", "g");
  home_.write("home/.claude/skills/review/SKILL.md", "listed beside the project one");
  home_.write("home/custom/mine/SKILL.md", "c");
  home_.write("home/.agents/skills/shared/SKILL.md", "a");
  // "~/custom" and "~/custom/" are one folder, so "mine" is listed once.
  auto listed = MUST(skills_list(deps_, "w", std::vector<std::string>{"~/custom", "~/custom/"}));
  std::vector<std::string> got;
  for (const auto& skill : listed) got.push_back(skill["name"].get<std::string>() + "@" + skill["source"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"Review@project_claude", "gem@project_gemini", "managed@workspace_managed",
                                           "mine@custom", "review@global_claude", "shared@global_agents"}));
  // Comparing the whole text pins the exact set of fields, including "enabled". The keys are in
  // alphabetical order because that is how the JSON library stores objects by default.
  EXPECT_EQ(testing::json_text(listed[0]),
            R"({"description":"claude review","enabled":true,"name":"Review","path":")" +
                (home_.root() / "repo/.claude/skills/Review/SKILL.md").string() + R"(","source":"project_claude"})");
  EXPECT_EQ(skills_list(deps_, "nobody", std::nullopt).error(), "workspace not found");
}

// Skills folders of a repository that lead out of the workspace or into its
// `.git`, whole or one skill at a time: none is the project's, and nothing
// is read from them; a link that stays inside still counts.
TEST_F(SkillsListTest, LinksOutOfTheWorkspaceOrIntoGitAreNoSkills) {
  // The same phrase marks every file that must not be read, so a leak is caught under whatever
  // name or source it is listed.
  const std::string secret = "described from beside the workspace";
  auto outside = home_.root() / "outside";
  home_.write("outside/o/SKILL.md", "---\ndescription: " + secret + "\n---\n");
  home_.write("outside/loose.md", "---\ndescription: " + secret + "\n---\n");
  home_.write("repo/.git/g/SKILL.md", "---\ndescription: " + secret + "\n---\n");
  home_.write("repo/docs/kept/SKILL.md", "---\ndescription: inside\n---\n");
  home_.write("repo/.agents/skills/real/SKILL.md", "r");
  // Relative targets count from the folder that holds the link: "../.git" in repo/.claude is
  // repo/.git, and "../../docs/kept" in repo/.agents/skills is repo/docs/kept. The first two
  // replace a whole skills folder, the others a single skill.
  const std::pair<const char*, fs::path> links[] = {
      {"repo/.codex/skills", outside},
      {"repo/.claude/skills", "../.git"},
      {"repo/.agents/skills/linked", outside / "o"},
      {"repo/.agents/skills/loose.md", outside / "loose.md"},
      {"repo/.agents/skills/gitdir", "../../.git/g"},
      {"repo/.agents/skills/kept", "../../docs/kept"},
  };
  for (const auto& [link, target] : links) {
    // Creating a link doesn't create the folders above it, so they are made first.
    fs::create_directories((home_.root() / link).parent_path());
    fs::create_symlink(target, home_.root() / link);
  }
  auto listed = MUST(skills_list(deps_, "w", std::nullopt));
  std::vector<std::string> got;
  for (const auto& skill : listed) {
    got.push_back(skill["name"].get<std::string>() + "@" + skill["source"].get<std::string>());
    EXPECT_EQ(testing::json_text(skill).find(secret), std::string::npos) << testing::json_text(skill);
  }
  // Of the six links just "kept" counts, under the link's own name. The real skill beside the
  // refused links is still listed, so one bad entry doesn't discard its folder.
  EXPECT_EQ(got, (std::vector<std::string>{"kept@project_agents", "real@project_agents"}));
}

TEST_F(SkillsListTest, FailedScanFallsBackToTheAppServer) {
  deps_.scan_skills = [](const SkillSources&) -> Result<std::vector<SkillEntry>> { return Err("skill scan task join failed"); };
  // With no app-server call set, the caller gets "workspace not connected" and not the scan's own
  // error.
  EXPECT_EQ(skills_list(deps_, "w", std::nullopt).error(), "workspace not connected");
  std::vector<std::string> asked;
  deps_.codex_skills_list = [&](const std::string& id, const std::vector<std::string>& roots) -> Result<json> {
    asked = roots;
    // The id goes in front of the roots, so that one comparison covers both arguments.
    asked.insert(asked.begin(), id);
    return testing::json_of(R"({"data":[]})");
  };
  EXPECT_EQ(testing::json_text(MUST(skills_list(deps_, "w", std::vector<std::string>{"~/a", "~/a"}))), R"({"data":[]})");
  EXPECT_EQ(asked, (std::vector<std::string>{"w", "~/a", "~/a"})) << "the roots go as given";
}

TEST_F(SkillsListTest, RemoteModeForwardsWithAnEmptyRootList) {
  json sent;
  // With remote mode on, the call is forwarded and its parameters are recorded. Missing roots are
  // sent as an empty list, not as null or a left-out key.
  deps_.remote.active = [] { return true; };
  deps_.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
    sent = {{"method", method}, {"params", params}};
    return json::array();
  };
  ASSERT_TRUE(skills_list(deps_, "w", std::nullopt));
  EXPECT_EQ(testing::json_text(sent), R"({"method":"skills_list","params":{"customSkillRoots":[],"workspaceId":"w"}})");
}

}  // namespace
}  // namespace tolvex::assistant_resources
