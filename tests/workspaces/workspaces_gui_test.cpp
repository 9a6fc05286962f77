// The real desktop program under Xvfb, driven through its page's bridge: a git
// folder becomes a Codex workspace with a running app-server, gets a worktree
// pushed to its origin, renamed and applied back, and everything is removed,
// with workspaces.json and git's worktree list agreeing after each step.

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/codex_bed.h"
#include "core/crypto.h"
#include "core/process.h"
#include "desktop/program_fixture.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/peers.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A failed command is reported but does not stop the test; the caller then works with whatever was
// printed, or an empty string if git could not be run. The output keeps its final newline, which
// `agree` relies on.
std::string git_out(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  auto out = process::run({.argv = std::move(args), .cwd = folder.string()}, hang_deadline());
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_text : out.error());
  return out ? out->stdout_text : std::string();
}

TEST(WorkspacesThroughThePage, AddWorktreeRenameApplyAndRemove) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  ModelService model;
  CodexBed bed(codex, model);
  auto state = f.program->state();
  // Set before the first workspace is added, since adding one starts the app-server from this
  // binary.
  state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = codex.string(); });

  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  TempDir origin("tolvex-origin");
  git_out(origin.path(), {"init", "-q", "--bare", "-b", "main"});
  repo.must_git({"remote", "add", "origin", origin.path().string()});

  // Sends a command the way the page does and unwraps the answer. A failed command is reported
  // with its whole answer, and the test goes on with whatever `value` holds.
  auto call = [&](const std::string& command, const json& args) {
    auto answer = json_of(f.raw_call(command, json_text(args)));
    EXPECT_EQ(answer["ok"], true) << command << ": " << json_text(answer);
    return answer["value"];
  };
  // workspaces.json and git's worktree list name the same folders.
  auto agree = [&](std::size_t count) {
    auto stored = storage::read_workspace_list(state->storage_path);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->size(), count);
    auto listed = git_out(repo.path(), {"worktree", "list", "--porcelain"});
    std::size_t worktrees = 0;
    for (const auto& entry : *stored) {
      // The newline at the end makes the whole path match, so `feature` is not found in a line for
      // `feature-renamed`. The path is made canonical because git prints resolved paths, and a
      // temporary folder may lie behind a link.
      EXPECT_NE(listed.find("worktree " + fs::weakly_canonical(entry.path).string() + "\n"), std::string::npos)
          << entry.path << " in\n" << listed;
      ++worktrees;
    }
    std::size_t lines = 0;
    // After the first match a line start is required, so "worktree " inside a path is not counted.
    for (auto at = listed.find("worktree "); at != std::string::npos; at = listed.find("\nworktree ", at + 1)) ++lines;
    // Git lists the repository's own checkout even when no workspace is registered, so `agree(0)`
    // still expects one line.
    EXPECT_EQ(lines, std::max<std::size_t>(worktrees, 1));
  };

  // The workspace's files are served to the page once it is registered.
  write_file(repo.path() / "shot.png",
             *crypto::base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="));
  repo.commit_all("shot");
  // Goes into the query of the image address, so each load has a new address and the web view
  // cannot answer it from its cache.
  int attempt = 0;
  auto load_shot = [&] {
    auto url = asset_url(repo.path() / "shot.png") + "?n=" + std::to_string(++attempt);
    return f.program->shell()
        .run_script("main", "return await new Promise(function (done) { var i = new Image();"
                            " i.onload = function () { done('loaded'); }; i.onerror = function () { done('refused'); };"
                            " i.src = " + json_text(json(url)) + "; });")
        .value_or("script failed");
  };
  // The file exists and is committed, yet the page may not load it until its folder is a
  // workspace.
  EXPECT_EQ(load_shot(), "refused");

  auto main = call("add_workspace", {{"path", repo.path().string()}});
  EXPECT_EQ(load_shot(), "loaded");
  EXPECT_EQ(main["connected"], true);
  auto main_id = main["id"].get<std::string>();
  ASSERT_TRUE(state->sessions.with([&](auto& map) { return map.contains(main_id); })) << "an app-server runs";
  agree(1);

  auto tree = call("add_worktree", {{"parentId", main_id}, {"branch", "feature"}, {"baseRef", "main"}});
  // The call does not ask for publishing, and the branch is pushed to origin all the same: that is
  // the command's default.
  EXPECT_EQ(tree["worktree"]["tracking"], "origin/feature");
  EXPECT_FALSE(git_out(origin.path(), {"branch", "--list", "feature"}).empty()) << "pushed to origin";
  auto tree_id = tree["id"].get<std::string>();
  agree(2);

  auto renamed = call("rename_worktree", {{"id", tree_id}, {"branch", "feature/renamed"}});
  EXPECT_EQ(renamed["name"], "feature/renamed");
  // The branch keeps its slash, while the folder has it replaced by a dash.
  EXPECT_TRUE(renamed["path"].get<std::string>().ends_with("/feature-renamed"));
  agree(2);

  fs::path worktree = renamed["path"].get<std::string>();
  // One change to a tracked file and one new file: applying has to carry both into the main
  // folder, the second without a `git add`.
  write_file(worktree / "a.txt", "one\ntwo\n");
  write_file(worktree / "new.txt", "new\n");
  EXPECT_TRUE(call("apply_worktree_changes", {{"workspaceId", tree_id}}).is_null());
  EXPECT_EQ(read_file(repo.path() / "a.txt"), "one\ntwo\n");
  EXPECT_EQ(read_file(repo.path() / "new.txt"), "new\n");

  // Removing the main takes its worktree along: no entry, session or worktree folder is left. The
  // repository itself stays, for `agree` runs git in it right after, so the refused image comes
  // from the lost registration.
  EXPECT_TRUE(call("remove_workspace", {{"id", main_id}}).is_null());
  agree(0);
  EXPECT_EQ(load_shot(), "refused");
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_TRUE(state->sessions.get().empty());
  EXPECT_EQ(json_text(call("list_workspaces", json::object())), "[]");
}

}  // namespace
}  // namespace tolvex::testing
