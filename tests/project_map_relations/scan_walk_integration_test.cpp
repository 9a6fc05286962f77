// The scan's file list beside ripgrep's on the same tree, inside a repository
// and on a copy outside git: the same ignore rules, less the built-in ignored
// folders, plus the file links that stay inside the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/process.h"
#include <nlohmann/json.hpp>

#include "project_identity/project_identity.h"
#include "project_map_relations/artifacts.h"
#include "project_map_relations/file_classification/file_classification.h"
#include "project_map_relations/scan.h"
#include "project_map_relations/stale.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/workspace.h"
#include "support/waits.h"

namespace tolvex::project_map_relations {
namespace {

namespace fs = std::filesystem;

std::set<std::string> rg_files(const fs::path& root) {
  auto env = env::snapshot();
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  auto out = process::run({.argv = {"rg", "--files", "--hidden", "-g", "!.git"}, .env = env, .cwd = root.string()},
                          testing::hang_deadline());
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
  std::set<std::string> files;
  if (!out) return files;
  std::size_t start = 0;
  const std::string& text = out->stdout_text;
  while (start < text.size()) {
    auto eol = text.find('\n', start);
    std::string line = text.substr(start, eol - start);
    if (!file_classification::is_builtin_ignored_path(line)) files.insert(line);
    start = eol == std::string::npos ? text.size() : eol + 1;
  }
  return files;
}

void write_tree(const fs::path& root) {
  auto put = [&](const std::string& rel, const std::string& text) { testing::write_file(root / rel, text); };
  put(".gitignore", "*.log\ngen/\n");
  put("sub/.ignore", "local.ts\n!keep.log\n");
  for (const char* rel : {"a.ts", "a/x.ts", "a.log", "gen/g.ts", "sub/local.ts", "sub/keep.log", "sub/z.ts",
                          ".env", ".github/workflows/ci.yml", "node_modules/pkg/index.js", "dist/out.js",
                          "src/build/inner.ts", "excluded.ts", "global.swp", "parent_ignored.ts", "B.ts"})
    put(rel, "x\n");
  fs::create_symlink("a.ts", root / "link.ts");
  fs::create_symlink("/etc/hostname", root / "outside.ts");
}

std::vector<std::string> scanned(const fs::path& root) {
  auto walk = walk_scan_files(root, {.max_files = 1000, .include_ignored_hints = true});
  EXPECT_TRUE(walk) << (walk ? "" : walk.error());
  std::vector<std::string> out;
  if (walk)
    for (const auto& f : walk->files) out.push_back(f.path);
  return out;
}

TEST(ScanWalkPeers, SameFilesAsRipgrepInAndOutOfGit) {
  testing::TempHome home;
  home.write("config/git/ignore", "*.swp\n");
  testing::GitRepo repo;
  repo.write(".gitignore", "parent_ignored.ts\n");  // above the scan root
  repo.write(".git/info/exclude", "excluded.ts\n");
  const fs::path root = repo.path() / "ws";
  write_tree(root);

  auto in_git = scanned(root);
  std::set<std::string> expected = rg_files(root);
  EXPECT_TRUE(expected.contains(".github/workflows/ci.yml"));
  EXPECT_TRUE(expected.contains("sub/keep.log"));
  EXPECT_FALSE(expected.contains("excluded.ts"));
  EXPECT_FALSE(expected.contains("global.swp"));
  EXPECT_FALSE(expected.contains("parent_ignored.ts"));
  expected.insert("link.ts");
  EXPECT_EQ(std::set<std::string>(in_git.begin(), in_git.end()), expected);
  // Each folder's entries in byte order, a folder's files before the names
  // that sort after it.
  std::vector<fs::path> as_paths(in_git.begin(), in_git.end());
  EXPECT_TRUE(std::is_sorted(as_paths.begin(), as_paths.end())) << ::testing::PrintToString(in_git);

  testing::TempDir plain(testing::OutsideRepository{}, "tolvex-scan-plain");
  const fs::path copy = plain.path() / "ws";
  write_tree(copy);
  auto outside = scanned(copy);
  std::set<std::string> expected_outside = rg_files(copy);
  EXPECT_TRUE(expected_outside.contains("a.log"));  // no git: .gitignore does not apply
  expected_outside.insert("link.ts");
  EXPECT_EQ(std::set<std::string>(outside.begin(), outside.end()), expected_outside);
}

// The git facts a scan records come from the workspace's repository as the
// git reads resolve it: the folder's own, or the one its `gitRoot` names. A
// folder inside another checkout without `gitRoot` (or a blank one, or one
// naming no folder) has no commit and no changed files, nor has a `gitRoot`
// whose .git names another checkout's repository; with `gitRoot` naming the
// checkout the folder has the checkout's HEAD and the changes inside it,
// relative to it, in the facts, the scan's manifest, its impact and the
// staleness check alike.
TEST(ScanGitFacts, AFolderInsideAnotherCheckoutTakesNothingFromIt) {
  testing::GitRepo repo;
  repo.write("inside/a.ts", "export const a = 1;\n");
  repo.write("top.ts", "export const t = 1;\n");
  const std::string head = repo.commit_all("base");
  repo.write("inside/a.ts", "export const a = 2;\n");
  repo.write("inside/new.ts", "export const n = 1;\n");
  repo.write("top.ts", "export const t = 2;\n");
  const fs::path inside = repo.path() / "inside";
  // A folder whose .git names the checkout's repository is refused as the git
  // reads refuse it, through `gitRoot` too.
  testing::TempDir borrowing("tolvex-borrowing");
  borrowing.write(".git", "gitdir: " + (repo.path() / ".git").string() + "\n");
  using Paths = std::vector<std::string>;
  const Paths in_inside{"a.ts", "new.ts"};
  struct Case {
    const char* name;
    fs::path folder;
    std::optional<std::string> git_root;
    bool facts;
    Paths changed;
  };
  const Case cases[] = {
      {"inside, no gitRoot", inside, std::nullopt, false, {}},
      {"inside, blank gitRoot", inside, "  ", false, {}},
      {"inside, gitRoot naming no folder", inside, "gone", false, {}},
      {"inside, gitRoot ..", inside, "..", true, in_inside},
      {"inside, absolute gitRoot", inside, repo.path().string(), true, in_inside},
      {"gitRoot naming a folder whose .git is the checkout's", borrowing.path(), borrowing.path().string(), false, {}},
      {"the checkout, no gitRoot", repo.path(), std::nullopt, true, {"inside/a.ts", "inside/new.ts", "top.ts"}},
  };
  testing::TempDir store("tolvex-scan-git-facts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    types::WorkspaceEntry entry{.id = "ws", .name = "Facts", .path = c.folder.string()};
    entry.settings.git_root = c.git_root;
    const auto git_root = workspace_git_root(entry);
    const GitMetadata facts = git_metadata(git_root);
    EXPECT_EQ(git_status_changed_paths(git_root, c.folder), c.changed);
    const std::optional<std::string> commit = c.facts ? std::optional(head) : std::nullopt;
    EXPECT_EQ(facts.commit_hash, commit);
    ASSERT_EQ(facts.common_root.has_value(), c.facts);
    if (c.facts) {
      EXPECT_TRUE(fs::equivalent(*facts.common_root, repo.path())) << *facts.common_root;
    }

    const project_identity::StorageRoot root{.storage_key = "facts-00000001", .base = store.path(),
                                             .below = "facts-00000001"};
    ASSERT_TRUE(scan_workspace(entry, root, {}));
    const nlohmann::json manifest = testing::json_of(testing::read_file(root.path() / "manifest.json"));
    EXPECT_EQ(manifest["gitCommitHash"], c.facts ? nlohmann::json(head) : nlohmann::json());
    const nlohmann::json impact = testing::json_of(testing::read_file(root.path() / "impact/latest.json"));
    EXPECT_EQ(impact["inputFiles"], nlohmann::json(c.changed));
    const nlohmann::json stale = summarize_relationship_stale_state(c.folder, git_root, manifest, std::nullopt);
    EXPECT_EQ(stale["changedFiles"], nlohmann::json(c.changed));
  }
}

}  // namespace
}  // namespace tolvex::project_map_relations
