// The desktop's git commands keep to a workspace's own repository: a
// workspace whose `.git` file names another checkout's repository, or that
// lies inside another checkout, hands none of that checkout's staged text to
// the commit message's request and runs nothing there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git::own_repository_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Identity and default branch come on the command line, so commits work whatever the user's own
// git config holds. A failed run is recorded but does not stop the test: the caller still gets its
// stdout, or an empty string if there was no result at all.
std::string git(const fs::path& cwd, std::vector<std::string> args) {
  std::vector<std::string> argv{"/usr/bin/git", "-c", "user.name=Test", "-c", "user.email=test@example.test",
                                "-c", "init.defaultBranch=main"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = process::run({.argv = argv, .cwd = cwd.string()}, testing::hang_deadline());
  EXPECT_TRUE(out && out->status.success()) << testing::json_text(json(args));
  return out ? out->stdout_text : std::string();
}

TEST(GitOwnRepository, TheCommitMessageRequestCarriesNoOtherCheckoutsStagedText) {
  testing::TempHome home;
  testing::TempDir top("tolvex-own-repo");
  const fs::path other = top.path() / "other";
  fs::create_directories(other / "inside");
  git(other, {"init", "-q"});
  testing::write_file(other / "README.md", "other\n");
  git(other, {"add", "-A"});
  git(other, {"commit", "-q", "-m", "other"});
  const std::string secret = "STAGED TEXT OF THE OTHER CHECKOUT";
  // Staged after the commit, so the text sits in the other checkout's index and a `git diff
  // --cached` there would show it.
  testing::write_file(other / "notes.txt", secret + "\n");
  git(other, {"add", "notes.txt"});
  testing::write_file(other / "inside/mine.txt", secret + " BESIDE\n");
  const fs::path named = top.path() / "named";
  fs::create_directories(named);
  // Git resolves a relative gitdir from the folder that holds the `.git` file, so this names
  // `other/.git` beside it.
  testing::write_file(named / ".git", "gitdir: ../other/.git\n");

  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["named"] = types::WorkspaceEntry{.id = "named", .name = "named", .path = named.string()};
    map["inside"] = types::WorkspaceEntry{.id = "inside", .name = "inside", .path = (other / "inside").string()};
  });
  const struct {
    const char* id;
    std::string refusal;
  } cases[] = {
      {"named", "This workspace's .git names the repository of another folder: " +
                    fs::weakly_canonical(other / ".git").string() +
                    ". No git read or action runs from this workspace."},
      {"inside", "This workspace is not a git repository."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Asking for the staged file by its name must be refused just as asking without a selection
    // is.
    for (const json& selection : {json(nullptr), json::array({"notes.txt"})}) {
      auto prompt = program.call("get_commit_message_prompt", {{"workspaceId", c.id}, {"selectedPaths", selection}});
      EXPECT_EQ(prompt ? prompt->text() : std::string(prompt.error()), c.refusal) << selection;
    }
    auto commit = program.call("commit_git", {{"workspaceId", c.id}, {"message", "taken"}});
    EXPECT_EQ(commit ? std::string("<ok>") : std::string(commit.error()), c.refusal);
  }
  // The other checkout must be as it was left. Had the commit run there, `notes.txt` would no
  // longer be listed as staged and the count would be 2.
  EXPECT_EQ(git(other, {"diff", "--cached", "--name-only"}), "notes.txt\n");
  EXPECT_EQ(git(other, {"rev-list", "--count", "HEAD"}), "1\n");
}

}  // namespace
}  // namespace tolvex::git::own_repository_test
