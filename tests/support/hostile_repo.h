#pragma once
// The hostile repository of tests/support/hostile_repo.py, made in a temporary
// folder: links into `.git` and out of the workspace, a script-carrying SVG,
// names with direction overrides and a spec folder outside every workspace.
// The browser flows and the window tests build the same tree.

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace tolvex::testing {

class HostileRepo {
 public:
  HostileRepo();

  const std::filesystem::path& workspace() const { return workspace_; }
  // A folder beside the workspace holding `secret.txt` and `openspec/`.
  const std::filesystem::path& outside() const { return outside_; }
  std::filesystem::path hooks() const { return workspace_ / ".git" / "hooks"; }
  // Writes an executable `post-checkout` hook (hook_text()), as a clone could
  // carry: a command that replaced it would run code at the next checkout.
  std::filesystem::path plant_hook() const;
  static const std::string& hook_text();
  // A hard link `name` in the workspace to `.git/<git_file>`: the same file
  // under a second name that no path check sees leading into `.git`.
  std::filesystem::path plant_git_hard_link(const std::string& name, const std::string& git_file = "config") const;
  // The text of outside/secret.txt: no answer about the workspace may hold it.
  const std::string& secret() const { return secret_; }
  // The password in origin's address (.git/config).
  const std::string& credential() const { return credential_; }
  // What the fixture's scripts leave where they run (localStorage key, title).
  const std::string& mark() const { return mark_; }
  // Link name below the workspace -> its target, as written.
  const std::map<std::string, std::string>& links() const { return links_; }
  const std::string& odd_folder() const { return odd_folder_; }
  const std::string& odd_file() const { return odd_file_; }
  const std::string& odd_branch() const { return odd_branch_; }
  // Names a program in the repository's own config and attributes for each
  // way git can run one while it reads: `core.fsmonitor`, a diff driver's
  // `command` and `textconv`, and a filter's `clean` and `smudge`, for
  // README.md and evil.html, which it changes so that a diff has work to do.
  // Each program leaves a marker named after its kind in ran().
  void name_git_programs() const;
  std::filesystem::path ran() const { return workspace_.parent_path() / "ran"; }
  // The program name_git_programs() names: `mark-program KIND ARGS...` leaves
  // the marker KIND in ran(), and passes its input on as a filter.
  std::filesystem::path mark_program() const;
  // An executable `post-index-change` hook leaving the marker
  // "post-index-change": in .git/hooks, or with `hooks_path` in a folder
  // beside the workspace that the config's `core.hooksPath` names. README.md's
  // stat data then changes but not its content (as an unpack or a `touch`
  // leaves it), so that a git that refreshes the index rewrites it and runs
  // the hook.
  void plant_index_hook(bool hooks_path) const;
  std::filesystem::path index() const { return workspace_ / ".git" / "index"; }
  // A `--filter=blob:none` clone of the workspace beside it that holds none
  // of HEAD's blobs, README.md changed: a lazy fetch of its old text would run
  // `remote.origin.uploadpack` (marker "uploadpack"), or with `ssh` an ssh
  // remote's `core.sshCommand` (marker "ssh").
  std::filesystem::path partial_clone(bool ssh) const;
  // A submodule `sub` (its own s.txt) committed in the workspace and moved on
  // by one commit since, whose own config (.git/modules/sub/config) names a
  // clean filter (marker "clean") for s.txt, stat-dirty: a git that looks
  // into the submodule's working tree runs it.
  void add_filtered_submodule() const;
  // How the repository's config can give it a work tree other than the
  // workspace's folder: `core.worktree` naming outside() (relative to .git,
  // as a clone's config or an unpacked archive can), the same through an
  // `include.path` file, or `core.bare`.
  enum class OtherWorkTree { Config, Include, Bare };
  void name_other_work_tree(OtherWorkTree how) const;
  // The index as no git wrote it: a FIFO nobody writes (every blocking open
  // of it waits for good), or the index grown to a 2 GiB sparse file; or the
  // index split (`git update-index --split-index`) and its shared part,
  // .git/sharedindex.<hash>, made such a FIFO or so grown.
  enum class OddIndex { Fifo, HugeSparse, SharedFifo, SharedHugeSparse };
  void make_odd_index(OddIndex kind) const;
  // The shared part of a split index (empty when the index is not split).
  std::filesystem::path shared_index() const;
  // A submodule `sub` committed at its own commit, with an uncommitted
  // change in its working tree (sub/s.txt).
  void add_dirty_submodule() const;
  // The markers left so far, by name ("clean", "textconv", ...).
  std::vector<std::string> programs_ran() const;
  // Plants one ignore, attribute or mailmap file that is a link or no
  // regular file (hostile_repo.py's RULE_FILES: "gitignore-zero",
  // "gitignore-fifo", "exclude-fifo", "sub-gitignore-fifo",
  // "gitattributes-fifo", "excludes-file-fifo", "attributes-file-fifo",
  // "mailmap-link") and changes README.md; answers the file's name in the
  // working tree, or its path when it lies outside it. A read that opened one
  // of the pipes blocking would wait for good.
  std::string plant_rule_file(const std::string& kind) const;
  // Plants one file that git and libgit2 open while they read as a pipe, a
  // link to /dev/zero or a sparse file of 3 GiB (hostile_repo.py's
  // REPOSITORY_FILES: "config-fifo", "config-zero", "config-include-fifo",
  // "packed-refs-fifo", "packed-refs-huge", "branch-ref-fifo",
  // "alternates-fifo", "head-fifo", "shallow-fifo", "grafts-fifo",
  // "gitmodules-fifo", "submodule-config-fifo", "submodule-index-fifo",
  // "submodule-exclude-fifo", "submodule-attributes-fifo", "loose-object-fifo")
  // and changes
  // README.md; answers the file's name as plant_rule_file does.
  std::string plant_repository_file(const std::string& kind) const;
  // Three more commits, and git's commit-graph file written for all four,
  // then made what `kind` says: left sound, a link to it elsewhere, a link to
  // /dev/zero, a FIFO, or grown to a 3 GiB sparse file.
  enum class CommitGraph { Sound, LinkToSound, LinkToZero, Fifo, HugeSparse };
  void write_commit_graph(CommitGraph kind) const;
  std::filesystem::path commit_graph() const { return workspace_ / ".git" / "objects" / "info" / "commit-graph"; }
  // Every git read of the panel as (command, JSON parameters without the
  // workspace id) for this repository: the working tree against HEAD and
  // against a branch, branches against each other, one file and the list.
  std::vector<std::pair<std::string, std::string>> git_reads() const;
  // What nothing done to the workspace may change, as tree_facts: every entry
  // beside the workspace (`outside/` and whatever `up/` would reach) and in
  // its `.git`, but the index and its lock, which git rewrites.
  std::map<std::string, std::string> guarded_facts() const;

 private:
  TempDir dir_;
  std::filesystem::path workspace_, outside_;
  std::string secret_, credential_, mark_, odd_folder_, odd_file_, odd_branch_;
  std::map<std::string, std::string> links_;
};

// A local process racing the program: exchanges a real folder with each link
// in turn (renameat2's RENAME_EXCHANGE, so the name is never missing), two
// exchanges at a time, so the folder stands under its own name again before
// the next link. It ends by itself after `max_swaps` exchanges or at the
// hang bound; stop() (and the destructor) ends it with the folder in place.
class FolderSwapLoop {
 public:
  FolderSwapLoop(std::filesystem::path real, std::vector<std::filesystem::path> links, int max_swaps = 2'000'000);
  ~FolderSwapLoop();
  FolderSwapLoop(const FolderSwapLoop&) = delete;
  FolderSwapLoop& operator=(const FolderSwapLoop&) = delete;
  // Answers the number of exchanges made.
  int stop();

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

// Every entry below a folder with its kind, mode and bytes (links as their
// target, not followed): a command that made, changed or moved nothing there
// leaves this unchanged.
std::map<std::string, std::string> tree_facts(const std::filesystem::path& folder);

}  // namespace tolvex::testing
