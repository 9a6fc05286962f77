// The git methods of the real tolvex_daemon keep to a workspace's own
// repository: a workspace inside another checkout, or whose `.git` file names
// another checkout's repository, is read and changed nowhere (the other
// checkout keeps its index, branch and files), while a linked worktree, a
// submodule and a separate repository folder, which name their checkout
// back, keep their Git tab.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "daemon/web_test_support.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon::own_repository_test {
namespace {

namespace fs = std::filesystem;
// The fixtures', not the daemon tests' own `testing` (test_server.h), which
// a unity batch may bring into this file.
namespace testing = ::tolvex::testing;
using nlohmann::json;

// git as a person runs it, with an author of its own.
std::string git(const fs::path& cwd, std::vector<std::string> args) {
  std::vector<std::string> argv{"/usr/bin/git", "-c", "user.name=Test", "-c", "user.email=test@example.test",
                                "-c", "protocol.file.allow=always", "-c", "init.defaultBranch=main"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = process::run({.argv = argv, .cwd = cwd.string()}, tolvex::testing::hang_deadline());
  EXPECT_TRUE(out && out->status.success()) << tolvex::testing::json_text(json(args)) << ": "
                                           << (out ? out->stderr_text : std::string(out.error()));
  return out ? out->stdout_text : std::string();
}

// A checkout beside the workspaces: a committed README.md and private key,
// and a staged text of its own that no answer about a workspace may carry.
struct OtherCheckout {
  fs::path path;
  explicit OtherCheckout(fs::path at) : path(std::move(at)) {
    fs::create_directories(path);
    git(path, {"init", "-q"});
    tolvex::testing::write_file(path / "README.md", "other checkout\n");
    tolvex::testing::write_file(path / ".ssh/id_rsa", "PRIVATE KEY OF THE OTHER CHECKOUT\n");
    git(path, {"add", "-A"});
    git(path, {"commit", "-q", "-m", "other"});
    tolvex::testing::write_file(path / "notes.txt", "STAGED TEXT OF THE OTHER CHECKOUT\n");
    git(path, {"add", "notes.txt"});
  }
};

// What the workspace's git methods may never answer or change.
struct Guarded {
  std::string head, staged;
  std::map<std::string, std::string> files;
  bool operator==(const Guarded&) const = default;
};
Guarded guarded(const fs::path& checkout) {
  auto files = tolvex::testing::tree_facts(checkout);
  std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".git/"); });
  return {git(checkout, {"rev-parse", "HEAD"}), git(checkout, {"diff", "--cached", "--name-only"}), files};
}

std::string canonical_text(const fs::path& path) { return fs::weakly_canonical(path).string(); }

const std::vector<std::pair<std::string, std::string>> kReadsAndActions = {
    {"get_git_diffs", "{}"},
    {"get_git_file_full_diff", R"({"path":"README.md"})"},
    {"get_git_file_full_diff", R"({"path":"notes.txt"})"},
    {"get_git_file_full_diff", R"({"path":".ssh/id_rsa"})"},
    {"stage_git_all", "{}"},
    {"stage_git_file", R"({"path":"README.md"})"},
    {"commit_git", R"({"message":"taken"})"},
    {"revert_git_file", R"({"path":"README.md"})"},
    {"revert_git_all", "{}"},
};

TEST(DaemonOwnRepository, AWorkspaceThatIsNoCheckoutsOwnIsReadAndChangedNowhere) {
  tolvex::testing::TempHome home;
  tolvex::testing::TempDir top("tolvex-own-repo");
  OtherCheckout other(top.path() / "other");

  // A repository whose config names the other checkout as its work tree, and
  // a workspace that is a sub-folder of it.
  const fs::path outer = top.path() / "outer";
  fs::create_directories(outer / "sub");
  git(outer, {"init", "-q"});
  tolvex::testing::write_file(outer / "sub/here.txt", "here\n");
  git(outer, {"add", "-A"});
  git(outer, {"commit", "-q", "-m", "outer"});
  git(outer, {"config", "core.worktree", "../../other"});
  // The same without core.worktree: git would stage the whole repository.
  const fs::path plain = top.path() / "plain";
  fs::create_directories(plain / "sub");
  git(plain, {"init", "-q"});
  tolvex::testing::write_file(plain / "sub/here.txt", "here\n");
  git(plain, {"add", "-A"});
  git(plain, {"commit", "-q", "-m", "plain"});
  tolvex::testing::write_file(plain / "top-change.txt", "changed at the top\n");
  tolvex::testing::write_file(plain / "sub/here.txt", "changed here\n");

  // `.git` files naming repositories that belong to other checkouts: the
  // other checkout's own `.git`, a linked worktree of it, and a repository
  // whose core.worktree names its own checkout; and a `.git` link to it.
  git(other.path, {"worktree", "add", "-q", "-b", "tree", (top.path() / "tree").string()});
  struct Foreign {
    std::string id, marker;
    fs::path named;
  };
  const std::vector<Foreign> foreign = {
      {"gitfile", "gitdir: ../other/.git\n", other.path / ".git"},
      {"absolute", "gitdir: " + (other.path / ".git").string() + "\n", other.path / ".git"},
      {"worktree", "gitdir: ../other/.git/worktrees/tree\n", other.path / ".git/worktrees/tree"},
      {"link", "", other.path / ".git"},
  };
  for (const auto& f : foreign) {
    const fs::path ws = top.path() / f.id;
    fs::create_directories(ws);
    tolvex::testing::write_file(ws / "README.md", "the workspace's own text\n");
    if (f.marker.empty()) {
      fs::create_directory_symlink(other.path / ".git", ws / ".git");
    } else {
      tolvex::testing::write_file(ws / ".git", f.marker);
    }
  }
  // Own repositories that a `.git` file names: a linked worktree, a
  // submodule and a repository folder made apart from its checkout.
  const fs::path sub_source = top.path() / "sub-source";
  fs::create_directories(sub_source);
  git(sub_source, {"init", "-q"});
  tolvex::testing::write_file(sub_source / "s.txt", "s\n");
  git(sub_source, {"add", "-A"});
  git(sub_source, {"commit", "-q", "-m", "s"});
  const fs::path super = top.path() / "super";
  fs::create_directories(super);
  git(super, {"init", "-q"});
  git(super, {"submodule", "add", "-q", sub_source.string(), "mod"});
  git(super, {"commit", "-q", "-m", "with a submodule"});
  tolvex::testing::write_file(super / "mod/s.txt", "s changed\n");
  git(top.path(), {"init", "-q", "--separate-git-dir", (top.path() / "apart.git").string(), "apart"});
  tolvex::testing::write_file(top.path() / "apart/README.md", "apart\n");
  tolvex::testing::write_file(top.path() / "tree/README.md", "changed in the worktree\n");
  const std::map<std::string, fs::path> own = {
      {"own-worktree", top.path() / "tree"}, {"own-submodule", super / "mod"}, {"own-apart", top.path() / "apart"}};

  json workspaces = json::array();
  auto add = [&](const std::string& id, const fs::path& path) {
    workspaces.push_back({{"id", id}, {"name", id}, {"path", path.string()}});
  };
  add("inside-configured", outer / "sub");
  add("inside-plain", plain / "sub");
  for (const auto& f : foreign) add(f.id, top.path() / f.id);
  for (const auto& [id, path] : own) add(id, path);
  home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
  home.write("daemon-data/workspaces.json", tolvex::testing::json_text(workspaces));

  const auto other_before = guarded(other.path);
  const auto outer_before = guarded(outer);
  const auto plain_before = guarded(plain);
  auto daemon = web_tests::WebDaemon::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto with_id = [](const std::string& id, const std::string& params) {
    auto args = tolvex::testing::json_of(params);
    args["workspaceId"] = id;
    return tolvex::testing::json_text(args);
  };

  // Inside another repository: no repository of its own, for every read and
  // action alike.
  for (const std::string id : {"inside-configured", "inside-plain"}) {
    SCOPED_TRACE(id);
    auto status = tolvex::testing::json_of(daemon->outcome("get_git_status", with_id(id, "{}")));
    EXPECT_EQ(status["isGitRepository"], false) << status;
    for (const auto& [method, params] : kReadsAndActions) {
      EXPECT_EQ(daemon->outcome(method, with_id(id, params)), "error: This workspace is not a git repository.")
          << method << " " << params;
    }
  }
  // A `.git` naming another checkout's repository: refused in words.
  for (const auto& f : foreign) {
    SCOPED_TRACE(f.id);
    const std::string refusal = "error: This workspace's .git names the repository of another folder: " +
                                canonical_text(f.named) + ". No git read or action runs from this workspace.";
    EXPECT_EQ(daemon->outcome("get_git_status", with_id(f.id, "{}")), refusal);
    for (const auto& [method, params] : kReadsAndActions)
      EXPECT_EQ(daemon->outcome(method, with_id(f.id, params)), refusal) << method << " " << params;
  }
  EXPECT_EQ(guarded(other.path), other_before) << "the other checkout changed";
  EXPECT_EQ(guarded(outer), outer_before) << "the repository around the workspace changed";
  EXPECT_EQ(guarded(plain), plain_before) << "the repository around the workspace changed";
  EXPECT_EQ(tolvex::testing::read_file(other.path / ".ssh/id_rsa"), "PRIVATE KEY OF THE OTHER CHECKOUT\n");

  // Repositories that name their checkout back stay readable and usable.
  for (const auto& [id, path] : own) {
    SCOPED_TRACE(id);
    auto status = tolvex::testing::json_of(daemon->outcome("get_git_status", with_id(id, "{}")));
    EXPECT_EQ(status["isGitRepository"], true) << status;
    EXPECT_FALSE(status["files"].empty()) << status;
    EXPECT_EQ(daemon->outcome("stage_git_all", with_id(id, "{}")), R"({"ok":true})");
    EXPECT_NE(git(path, {"diff", "--cached", "--name-only"}), "");
  }
}

}  // namespace
}  // namespace tolvex::daemon::own_repository_test
