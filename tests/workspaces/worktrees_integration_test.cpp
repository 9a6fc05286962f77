// Workspaces, worktrees and clones against real git repositories, with each
// workspace's session a real `codex app-server` offline against the loopback
// model service.

#include <signal.h>

#include <filesystem>
#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/app_server/session.h"
#include "backend/codex_bed.h"
#include "core/process.h"
#include "runtime/codex_reload.h"
#include "runtime/runtime_manager.h"
#include "storage/settings_store.h"
#include "support/process_state.h"
#include "support/git_repo.h"
#include "support/peers.h"
#include "support/waits.h"
#include "workspaces/git.h"
#include "workspaces/settings.h"
#include "workspaces/workspace_bed.h"
#include "workspaces/workspace_snapshot.h"
#include "workspaces/worktree.h"
#include "workspaces/worktree_core.h"

namespace tolvex::workspaces {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;

// Final newlines are stripped so that the result can be compared directly with a commit id, a
// branch name or an address. Failures are reported without ending the test; if git could not be
// run the result is empty.
std::string git_in(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  auto out = process::run({.argv = std::move(args), .cwd = folder.string()}, testing::hang_deadline());
  EXPECT_TRUE(out) << out.error();
  if (!out) return {};
  EXPECT_TRUE(out->status.success()) << out->stderr_text;
  auto text = out->stdout_text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A bare repository to push to.
struct Bare {
  Bare() { git_in(dir.path(), {"init", "-q", "--bare", "-b", "main"}); }
  // `git branch --list` succeeds whether or not the branch exists and prints nothing when it does
  // not, so the output is the answer, not the exit status.
  bool has_branch(const std::string& branch) const {
    return !git_in(dir.path(), {"branch", "--list", branch}).empty();
  }
  testing::TempDir dir{"tolvex-bare"};
};

// Ties a state, a registry and a real Codex bed together. The order of the members matters:
// `codex` is built on `model`, and on the way out the registry and the state go first, then
// `codex`, then the model service it talks to.
struct Bed {
  explicit Bed(const fs::path& codex) : codex(codex, model) {
    state = state::AppState::load(this->codex.home.data());
    // Has to come before `registry_over`, which hands the state's runtime manager to the registry
    // as its pool. Swapped later, the registry and the spawner would work with different managers.
    state->runtime_manager = std::make_shared<runtime::RuntimeManager>(this->codex.home.data() / "pool");
    state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = this->codex.program.string(); });
    registry = testbed::registry_over(
        state, runtime::program_session_spawner(this->codex.emitter, state->runtime_manager, &this->codex.scheduler));
  }
  // Empties the session map in one step under its lock and passes the sessions to the Codex bed,
  // so they are still held there while the registry and the state are destroyed.
  ~Bed() {
    auto sessions = state->sessions.with([](auto& map) { return std::exchange(map, {}); });
    for (auto& [key, session] : sessions) codex.sessions.push_back(session);
  }

  // On failure this reports the error and returns an empty info, so a test that goes on does so
  // with an empty id.
  types::WorkspaceInfo add_main(const fs::path& path) {
    auto added = add_workspace_core(*registry, path.string(), std::nullopt);
    EXPECT_TRUE(added) << added.error();
    return added ? *added : types::WorkspaceInfo{};
  }
  // Hands back the Result unchecked, because several tests expect a refusal. Publishing is off
  // unless asked for, so most tests need no origin.
  Result<types::WorkspaceInfo> add_worktree(const std::string& parent, const std::string& branch,
                                            std::optional<std::string> base = "main", bool publish = false) {
    return worktree_core::add_worktree_core(
        *registry, {.parent_id = parent, .branch = branch, .base_ref = base, .publish_to_origin = publish});
  }
  // Gives null when the workspace has no session. Comparing the returned pointers from before and
  // after a call tells a kept session from a replaced one.
  SessionPtr session(const std::string& id) {
    return state->sessions.with([&](auto& map) -> SessionPtr {
      auto it = map.find(id);
      return it == map.end() ? nullptr : it->second;
    });
  }
  // Reads the file anew on each call, so a check through this covers what was saved and not just
  // what the registry holds in memory.
  std::vector<types::WorkspaceEntry> stored() {
    auto list = storage::read_workspace_list(state->storage_path);
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<types::WorkspaceEntry>{};
  }
  std::optional<types::WorkspaceEntry> stored(const std::string& id) {
    for (auto& e : stored())
      if (e.id == id) return e;
    return std::nullopt;
  }

  testing::ModelService model;
  testing::CodexBed codex;
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<Registry> registry;
};

// A repository with two commits on main (c1, c2) and a tag v1 at c1.
struct Project {
  Project() {
    repo.write("a.txt", "one\ntwo\nthree\n");
    c1 = repo.commit_all("c1");
    // Tagged between the two commits, so `v1` and `HEAD~1` both name c1 while `main` names c2.
    repo.must_git({"tag", "v1"});
    repo.write("b.txt", "b\n");
    c2 = repo.commit_all("c2");
  }
  GitRepo repo;
  std::string c1, c2;
};

TEST(WorkspaceAdd, CodexRoadRegistersOnceWithARunningAppServer) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Bed bed(codex);
  Project p;
  auto first = bed.add_main(p.repo.path());
  EXPECT_TRUE(first.connected);
  auto again = add_workspace_core(*bed.registry, p.repo.path().string() + "/", std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->id, first.id) << "a trailing slash names the same folder";
  EXPECT_EQ(bed.stored().size(), 1u);
  auto session = bed.session(first.id);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->probe_health(testing::kHangBound.get()));
  // The runtime manager keeps its own row for an engine and workspace id; its process has to be
  // the one the session runs.
  auto row = bed.state->runtime_manager->entry("codex", first.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->pid, session->process_id());

  // A write that fails leaves no entry and no process behind (the file's
  // place taken by a folder: file modes do not stop root).
  Project other;
  // A folder with something in it stands where the file belongs. It can be neither opened for
  // writing nor replaced by renaming a file over it, so saving fails for any user.
  fs::remove(bed.state->storage_path);
  fs::create_directories(bed.state->storage_path / "blocked");
  // Taken while the first workspace's app-server runs, so the count has to come back to this
  // number and not to zero. The child started for the refused workspace may take a moment to go,
  // hence the waiting below.
  auto pids_before = process::list_descendants(::getpid()).size();
  auto refused = add_workspace_core(*bed.registry, other.repo.path().string(), std::nullopt);
  ASSERT_FALSE(refused);
  // One entry and one session remain, those of the first workspace: the failed save took back the
  // new ones in memory as well.
  EXPECT_EQ(bed.state->workspaces.get().size(), 1u);
  EXPECT_EQ(bed.state->sessions.get().size(), 1u);
  EXPECT_TRUE(testing::eventually([&] { return process::list_descendants(::getpid()).size() <= pids_before; }))
      << "the started app-server is ended";
}

TEST(WorkspaceConnect, KeepsAHealthySessionAndReplacesAStoppedOneWithOneChild) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Bed bed(codex);
  Project p;
  auto main = bed.add_main(p.repo.path());
  auto first = bed.session(main.id);
  ASSERT_TRUE(connect_workspace_core(*bed.registry, main.id, "explicit-connect", false));
  EXPECT_EQ(bed.session(main.id), first) << "a healthy session is kept";

  // A negative pid signals the whole process group. SIGSTOP leaves the child alive but silent, so
  // a check that merely asks whether the process exists would still call this session healthy.
  auto pid = static_cast<pid_t>(*first->process_id());
  ASSERT_EQ(::kill(-pid, SIGSTOP), 0);
  // The signal takes effect after `kill` returns, so the test waits until the group has stopped
  // before it connects.
  ASSERT_TRUE(testing::eventually([&] { return testing::group_stopped(pid); }));
  std::atomic<int> started{0};
  // The old hook is copied into the capture before the new one is assigned, so the wrapper calls
  // the real spawner and not itself. The counter is atomic because two threads may get here.
  bed.registry->spawn = [&, spawn = bed.registry->spawn](const types::WorkspaceEntry& entry,
                                                          const types::WorkspaceEntry* parent,
                                                          const types::AppSettings& settings) {
    ++started;
    return spawn(entry, parent, settings);
  };
  // Both start out as errors, so a thread that did not store its result would fail the check. Each
  // thread writes its own variable, and they are read after both joins.
  Status a = Err(""), b = Err("");
  std::thread t1([&] { a = connect_workspace_core(*bed.registry, main.id, "explicit-connect", false); });
  std::thread t2([&] { b = connect_workspace_core(*bed.registry, main.id, "explicit-connect", false); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  auto replaced = bed.session(main.id);
  ASSERT_TRUE(replaced);
  // `first` is still held here, so its pid can be compared although the registry has dropped it
  // for the new session.
  EXPECT_NE(replaced->process_id(), first->process_id());
  // Signal 0 sends nothing and reports whether the group exists; a stopped process cannot end by
  // itself on request, so this shows that it was killed.
  EXPECT_TRUE(testing::eventually([&] { return ::kill(-pid, 0) != 0; })) << "the stopped child is ended";
  EXPECT_EQ(bed.state->runtime_manager->entry("codex", main.id)->pid, replaced->process_id());
  EXPECT_EQ(started.load(), 1) << "both connects share one new child";
}

TEST(WorktreeAdd, BranchesBaseRefsPublishingAndRefusals) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Bed bed(codex);
  Project p;
  Bare origin;
  p.repo.must_git({"remote", "add", "origin", origin.dir.path().string()});
  auto main = bed.add_main(p.repo.path());
  // The id of a tree object: git resolves it without trouble, but no worktree can be based on it.
  // It brings out the difference between a base that is not found and one that is not a commit.
  auto tree = p.repo.must_git({"rev-parse", "HEAD^{tree}"});

  // Refusals that are settled before a worktree is made. "-x" would read as an option on git's
  // command line, and a base of blanks counts as a missing one.
  struct Refusal {
    std::string branch;
    std::optional<std::string> base;
    std::string error;
  } refusals[] = {
      {"  ", "main", "VALIDATION_ERROR: Branch name is required."},
      {"a b", "main", "VALIDATION_ERROR: Invalid branch name: a b"},
      {"-x", "main", "VALIDATION_ERROR: Invalid branch name: -x"},
      {"ok", "  ", "VALIDATION_ERROR: baseRef is required."},
      {"ok", std::nullopt, "VALIDATION_ERROR: baseRef is required."},
      {"ok", "nope", "VALIDATION_ERROR: Base ref not found: nope"},
      {"ok", tree, "VALIDATION_ERROR: Base ref is not a commit: " + tree},
  };
  for (const auto& r : refusals) {
    auto refused = bed.add_worktree(main.id, r.branch, r.base);
    ASSERT_FALSE(refused) << r.branch;
    EXPECT_EQ(refused.error(), r.error);
  }

  struct Base {
    // A branch, a tag and a relative name. What is recorded is the commit they resolve to at that
    // moment, so the record stays the same when `main` moves on.
    std::string branch, base, commit;
  } bases[] = {{"from-branch", "main", p.c2}, {"from-tag", "v1", p.c1}, {"from-rel", "HEAD~1", p.c1}};
  for (const auto& b : bases) {
    auto added = bed.add_worktree(main.id, b.branch, b.base);
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->worktree->base_commit, b.commit);
    EXPECT_EQ(git_in(added->path, {"rev-parse", "HEAD"}), b.commit) << b.base;
  }

  // An existing branch is checked out as it is; the base is only recorded.
  p.repo.must_git({"branch", "existing", p.c1});
  auto existing = bed.add_worktree(main.id, "existing", "main");
  ASSERT_TRUE(existing) << existing.error();
  // The branch was made at c1 and the request names main, which is at c2. The checkout stays at
  // c1, and c2 is what the entry records as base commit.
  EXPECT_EQ(git_in(existing->path, {"rev-parse", "HEAD"}), p.c1);
  EXPECT_EQ(existing->worktree->base_commit, p.c2);

  // Published: pushed to origin with its upstream set.
  auto published = bed.add_worktree(main.id, "feature/one", "main", true);
  ASSERT_TRUE(published) << published.error();
  // Worktrees lie under the data folder, grouped by the parent's id. The slash in the branch
  // becomes a dash in the folder, while the tracking name below keeps the slash.
  EXPECT_EQ(fs::path(published->path), bed.codex.home.data() / "worktrees" / main.id / "feature-one");
  EXPECT_EQ(published->worktree->tracking, "origin/feature/one");
  EXPECT_FALSE(published->worktree->publish_error);
  EXPECT_TRUE(origin.has_branch("feature/one"));
  EXPECT_TRUE(published->connected);
  EXPECT_TRUE(bed.session(published->id));
  auto stored = bed.stored(published->id);
  ASSERT_TRUE(stored);
  // The answer and the saved file have to agree on all worktree fields, including the tracking
  // branch set by the push.
  EXPECT_EQ(stored->worktree, published->worktree);
  EXPECT_NE(git_in(p.repo.path(), {"worktree", "list"}).find(published->path), std::string::npos);

  // Without origin the push fails, the worktree stays, and the retry line
  // quotes what a shell would expand.
  p.repo.must_git({"remote", "rename", "origin", "upstream"});
  auto unpublished = bed.add_worktree(main.id, "$HOME;x", "main", true);
  // A failed push does not fail the creation. The result carries the error and a command to push
  // by hand, and `tracking` stays unset.
  ASSERT_TRUE(unpublished) << unpublished.error();
  EXPECT_FALSE(unpublished->worktree->tracking);
  EXPECT_TRUE(unpublished->worktree->publish_error);
  // The command names the parent repository by its path, so it can be run from any folder. Both
  // the path and the branch are quoted; unquoted, the shell would expand `$HOME` and treat `x` as
  // a second command.
  EXPECT_EQ(unpublished->worktree->publish_retry_command,
            "git -C '" + p.repo.path().string() + "' push -u origin '$HOME;x'");

  // The folder is in the way before the branch is requested. Adding refuses instead of picking
  // `taken-2`, unlike a rename, which goes on to the next free name.
  auto conflict_folder = bed.codex.home.data() / "worktrees" / main.id / "taken";
  fs::create_directories(conflict_folder);
  auto conflict = bed.add_worktree(main.id, "taken", "main");
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error(), "VALIDATION_ERROR: Worktree path conflict: " + conflict_folder.string());

  // `published` is a worktree itself, and worktrees are kept one level deep.
  auto nested = bed.add_worktree(published->id, "deeper", "main");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "Cannot create a worktree from another worktree.");

  // A worktree whose entry cannot be written is not registered, and the
  // session started for it is ended.
  SessionPtr started;
  // Wraps the real spawner and keeps the session it returns. The registry drops that session when
  // saving fails, so without this copy the test would have no pid to look for.
  bed.registry->spawn = [&, spawn = bed.registry->spawn](const types::WorkspaceEntry& entry,
                                                          const types::WorkspaceEntry* parent,
                                                          const types::AppSettings& settings) {
    auto session = spawn(entry, parent, settings);
    if (session) started = *session;
    return session;
  };
  auto sessions_before = bed.state->sessions.get().size();
  auto entries_before = bed.state->workspaces.get().size();
  // From here on the saved list cannot be read either, so this part stands last and compares
  // counts in memory.
  fs::remove(bed.state->storage_path);
  fs::create_directories(bed.state->storage_path / "blocked");
  auto unwritten = bed.add_worktree(main.id, "unwritten", "main");
  ASSERT_FALSE(unwritten);
  ASSERT_TRUE(started);
  auto pid = static_cast<pid_t>(*started->process_id());
  // The started app-server's whole group has to disappear, not just its session object.
  EXPECT_TRUE(testing::eventually([&] { return ::kill(-pid, 0) != 0; }));
  EXPECT_EQ(bed.state->sessions.get().size(), sessions_before);
  EXPECT_EQ(bed.state->workspaces.get().size(), entries_before);
}

TEST(WorktreeRename, TakenNamesGetASuffixTheFolderFollowsAndAFailedMoveRestores) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Bed bed(codex);
  Project p;
  Bare second;
  p.repo.must_git({"remote", "add", "second", second.dir.path().string()});
  auto main = bed.add_main(p.repo.path());
  auto added = bed.add_worktree(main.id, "topic", "main");
  ASSERT_TRUE(added) << added.error();
  // Pushed without `-u`, so git records no upstream. The later rename of the remote branch has to
  // find out by itself that it lives on `second`, a remote that is not called origin.
  p.repo.must_git({"push", "-q", "second", "topic"});
  // Takes the name the rename will ask for, so the result has to be `taken-2`.
  p.repo.must_git({"branch", "taken", "main"});
  // Kept to compare with the session after the rename. An app-server runs in the folder it was
  // started in, so a moved worktree needs a new one.
  auto before = bed.session(added->id);

  auto renamed = worktree_core::rename_worktree_core(*bed.registry, added->id, "  taken ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->name, "taken-2");
  EXPECT_EQ(renamed->worktree->branch, "taken-2");
  EXPECT_EQ(fs::path(renamed->path), bed.codex.home.data() / "worktrees" / main.id / "taken-2");
  EXPECT_FALSE(fs::exists(added->path));
  EXPECT_EQ(git_in(renamed->path, {"branch", "--show-current"}), "taken-2");
  EXPECT_TRUE(renamed->connected);
  auto after = bed.session(added->id);
  ASSERT_TRUE(after);
  EXPECT_NE(after, before) << "the session runs in the new folder";
  // The entry keeps its id through the rename; the saved path is the new folder.
  EXPECT_EQ(bed.stored(added->id)->path, renamed->path);

  // Compared after trimming. Without this check the branch's own name would look taken and the
  // rename would end in another suffix.
  auto unchanged = worktree_core::rename_worktree_core(*bed.registry, added->id, " taken-2 ");
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error(), "Branch name is unchanged.");

  // The remote follows: the branch published on `second` moves there.
  struct Refusal {
    // The new name must be the branch the worktree has now, `taken-2`, and the old one must be a
    // valid branch name. All three calls are refused before the remote is touched, so the real
    // call below still finds `topic` there.
    std::string old_branch, new_branch, error;
  } refusals[] = {{"topic", "other", "newBranch is not the worktree's branch."},
                  {"-x", "taken-2", "Invalid branch name: -x"},
                  {" ", "taken-2", "Branch name is required."}};
  for (const auto& r : refusals) {
    auto refused = worktree_core::rename_worktree_upstream_core(*bed.registry, added->id, r.old_branch, r.new_branch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), r.error);
  }
  auto upstream = worktree_core::rename_worktree_upstream_core(*bed.registry, added->id, "topic", "taken-2");
  ASSERT_TRUE(upstream) << upstream.error();
  EXPECT_TRUE(second.has_branch("taken-2"));
  EXPECT_FALSE(second.has_branch("topic"));
  // Git's own upstream setting and the entry's `tracking` have to name the same remote branch.
  EXPECT_EQ(p.repo.must_git({"rev-parse", "--abbrev-ref", "taken-2@{upstream}"}), "second/taken-2");
  EXPECT_EQ(bed.stored(added->id)->worktree->tracking, "second/taken-2");
  // The same call again. The entry now tracks `second/taken-2`, so `topic` no longer fits and the
  // request is refused as out of date.
  auto stale_old = worktree_core::rename_worktree_upstream_core(*bed.registry, added->id, "topic", "taken-2");
  ASSERT_FALSE(stale_old);
  EXPECT_EQ(stale_old.error(), "oldBranch is not the branch the worktree tracked.") << "the rename was carried over";

  // A locked worktree cannot move: the branch gets its old name back and the
  // registry keeps the entry as it was.
  p.repo.must_git({"worktree", "lock", renamed->path});
  // Git refuses to move a locked worktree, and by then the branch already has its new name. Left
  // like that, the branch would be `moved` while the entry and the folder still said `taken-2`.
  auto failed = worktree_core::rename_worktree_core(*bed.registry, added->id, "moved");
  ASSERT_FALSE(failed);
  EXPECT_EQ(git_in(renamed->path, {"branch", "--show-current"}), "taken-2");
  EXPECT_EQ(bed.stored(added->id)->name, "taken-2");
  p.repo.must_git({"worktree", "unlock", renamed->path});
}

TEST(WorktreeApply, CarriesStagedUnstagedAndUntrackedBinaryChangesAndRefusesDirtyParents) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Bed bed(codex);
  Project p;
  // Committed before the worktree is made, so the ignore rule holds in the main folder and in the
  // worktree alike.
  p.repo.write(".gitignore", "*.log\n");
  p.repo.commit_all("ignore logs");
  auto main = bed.add_main(p.repo.path());
  auto added = bed.add_worktree(main.id, "work", "main");
  ASSERT_TRUE(added) << added.error();
  fs::path wt = added->path;

  auto none = git::apply_worktree_changes_core(*bed.registry, added->id);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No changes to apply.");

  // The file is staged with one change and then edited again. Taking the index alone would lose
  // "four", and taking the difference between index and folder would lose "TWO", so the change has
  // to be measured from the commit.
  testing::write_file(wt / "a.txt", "one\nTWO\nthree\n");
  git_in(wt, {"add", "a.txt"});
  testing::write_file(wt / "a.txt", "one\nTWO\nthree\nfour\n");
  // The length of 18 is given because the data contains NUL bytes. Those and the byte ff make git
  // treat the file as binary, which an ordinary text patch cannot carry.
  const std::string image("\x89PNG\r\n\x1a\n\0\0\xff binary", 18);
  testing::write_file(wt / "img.bin", image);
  testing::write_file(wt / "noise.log", "ignored");
  auto applied = git::apply_worktree_changes_core(*bed.registry, added->id);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(testing::read_file(p.repo.path() / "a.txt"), "one\nTWO\nthree\nfour\n");
  EXPECT_EQ(testing::read_file(p.repo.path() / "img.bin"), image);
  // New files are carried over unless git ignores them.
  EXPECT_FALSE(fs::exists(p.repo.path() / "noise.log"));

  // The changes just applied lie uncommitted in the parent, and that is enough to have a second
  // run refused.
  auto dirty = git::apply_worktree_changes_core(*bed.registry, added->id);
  ASSERT_FALSE(dirty);
  EXPECT_EQ(dirty.error(),
            "Your current branch has uncommitted changes. Please commit, stash, or discard them before applying "
            "worktree changes.");

  // `checkout` restores the tracked a.txt and `clean` deletes the new img.bin; both are needed
  // before the parent counts as unchanged again.
  p.repo.must_git({"checkout", "--", "."});
  p.repo.must_git({"clean", "-fdq"});
  // The parent now has "parent" in the line that the worktree turned from "two" into "TWO". Both
  // sides changed the same line of their common base, so the merge cannot settle it.
  p.repo.write("a.txt", "one\nparent\nthree\n");
  p.repo.commit_all("parent edit");
  auto conflict = git::apply_worktree_changes_core(*bed.registry, added->id);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error(), "Applied with conflicts. Resolve conflicts in the parent repo before retrying.");

  // The main has no parent to apply changes to.
  auto not_worktree = git::apply_worktree_changes_core(*bed.registry, main.id);
  ASSERT_FALSE(not_worktree);
  EXPECT_EQ(not_worktree.error(), "Not a worktree workspace.");
}

TEST(WorktreeRemove, KeepsTheMainWhileALockedWorktreeStaysAndNeverDeletesOutside) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Bed bed(codex);
  Project p;
  auto main = bed.add_main(p.repo.path());
  auto free_one = bed.add_worktree(main.id, "free", "main");
  auto locked = bed.add_worktree(main.id, "locked", "main");
  ASSERT_TRUE(free_one && locked);
  // Git refuses to remove a locked worktree, which makes one of the two removals fail.
  p.repo.must_git({"worktree", "lock", locked->path});

  // The worktrees go first and the main last. One failure does not stop the others: `free` is gone
  // from the file, the sessions, the disk and git's list, while the main and `locked` stay
  // registered, so the removal can be tried again. The error lists what failed by id.
  auto removed = worktree_core::remove_workspace_core(*bed.registry, main.id);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().starts_with("Failed to remove one or more worktrees; parent workspace was not removed.\n- " +
                                          locked->id + ": "))
      << removed.error();
  EXPECT_NE(removed.error().find("locked"), std::string::npos);
  EXPECT_FALSE(bed.stored(free_one->id));
  EXPECT_FALSE(bed.session(free_one->id));
  EXPECT_FALSE(fs::exists(free_one->path));
  EXPECT_TRUE(bed.stored(main.id));
  EXPECT_TRUE(bed.stored(locked->id));
  auto listed = git_in(p.repo.path(), {"worktree", "list"});
  EXPECT_EQ(listed.find(free_one->path), std::string::npos);
  EXPECT_NE(listed.find(locked->path), std::string::npos);

  // A folder deleted by hand: the prune cleans git's records.
  p.repo.must_git({"worktree", "unlock", locked->path});
  fs::remove_all(locked->path);
  // The missing folder must not block the removal, or the entry could not be got rid of.
  ASSERT_TRUE(worktree_core::remove_worktree_core(*bed.registry, locked->id));
  EXPECT_FALSE(bed.stored(locked->id));
  EXPECT_EQ(git_in(p.repo.path(), {"worktree", "list"}).find(locked->path), std::string::npos);

  // A stale entry naming an ordinary folder outside the worktrees folder.
  testing::TempDir outside;
  outside.write("keep.txt", "precious");
  // The entry is put straight into the registry as a worktree of the main, although git knows
  // nothing of its folder.
  auto stale = testbed::entry(new_workspace_id(), outside.path().string(), "stale");
  stale.kind = types::WorkspaceKind::Worktree;
  stale.parent_id = main.id;
  stale.worktree = types::WorktreeInfo{.branch = "stale"};
  ASSERT_TRUE(commit_workspace_changes(*bed.registry, {stale}, {}));
  auto refused = worktree_core::remove_worktree_core(*bed.registry, stale.id);
  ASSERT_FALSE(refused);
  // Both the file and the entry survive: the call refuses as a whole instead of dropping the entry
  // and leaving the folder unexplained.
  EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
  EXPECT_TRUE(bed.stored(stale.id));
}


TEST(WorkspaceSettingsUpdate, RespawnsOnlyTheSessionsWhoseLaunchValuesChange) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Bed bed(codex);
  Project p;
  auto main = bed.add_main(p.repo.path());
  auto inherits = bed.add_worktree(main.id, "inherits", "main");
  auto own = bed.add_worktree(main.id, "own", "main");
  ASSERT_TRUE(inherits && own);
  // The update takes a complete set of settings and not just the changed fields. Starting from the
  // current ones keeps the fields a step does not mention.
  auto update = [&](const std::string& id, auto change) {
    auto current = bed.state->workspaces.with([&](storage::WorkspaceMap& map) { return map.at(id).settings; });
    change(current);
    return settings::update_workspace_settings_core(*bed.registry, id, current);
  };
  // From here `own` has arguments of its own, while `inherits` has none and takes those of the
  // main.
  auto own_args = update(own->id, [](types::WorkspaceSettings& s) { s.codex_args = "-c hide_agent_reasoning=true"; });
  ASSERT_TRUE(own_args) << own_args.error();
  // Ends the main's session but keeps its entry, so the next step can tell whether a change to the
  // main wakes it up again.
  disconnect_workspace_session_core(*bed.registry, main.id);
  auto inherits_before = bed.session(inherits->id), own_before = bed.session(own->id);

  // A disconnected main's arguments restart the worktree that inherits them.
  auto changed = update(main.id, [](types::WorkspaceSettings& s) { s.codex_args = "-c hide_agent_reasoning=false"; });
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_FALSE(changed->connected);
  EXPECT_FALSE(bed.session(main.id));
  // The main stays disconnected, yet its worktree gets a new session: what decides is whether a
  // running session's launch values changed, not which entry was edited.
  EXPECT_NE(bed.session(inherits->id), inherits_before);
  EXPECT_EQ(bed.session(own->id), own_before) << "its own arguments win";
  auto inherits_now = bed.session(inherits->id);

  // Updates that must leave the running session alone: one field that plays no part in a launch,
  // and arguments that are set again to the value they have.
  struct Quiet {
    const char* what;
    std::function<void(types::WorkspaceSettings&)> change;
  } quiet[] = {{"sort order", [](types::WorkspaceSettings& s) { s.sort_order = 4; }},
               {"same arguments", [](types::WorkspaceSettings& s) { s.codex_args = "-c hide_agent_reasoning=false"; }}};
  for (const auto& q : quiet) {
    // The sort order goes to the worktree and the repeated arguments to the main. `what` is
    // compared as a string, since comparing two `const char*` would compare addresses.
    auto answer = update(q.what == std::string("sort order") ? inherits->id : main.id, q.change);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(bed.session(inherits->id), inherits_now) << q.what;
    // The main was disconnected above, so `connected` is checked for the worktree alone.
    if (answer->id == inherits->id) {
      EXPECT_TRUE(answer->connected);
    }
  }

  // The main's setup script reaches every worktree; a worktree's stays its own.
  ASSERT_TRUE(update(main.id, [](types::WorkspaceSettings& s) { s.worktree_setup_script = "make"; }));
  // Both worktrees take the script, even `own`, whose separate arguments kept it out of the
  // restart.
  EXPECT_EQ(bed.stored(inherits->id)->settings.worktree_setup_script, "make");
  EXPECT_EQ(bed.stored(own->id)->settings.worktree_setup_script, "make");
  ASSERT_TRUE(update(own->id, [](types::WorkspaceSettings& s) { s.worktree_setup_script = "own"; }));
  // Setting a script on a worktree does not travel up to the main.
  EXPECT_EQ(bed.stored(main.id)->settings.worktree_setup_script, "make");

  // A failed start puts back only what the call changed.
  bed.registry->spawn = [](const types::WorkspaceEntry&, const types::WorkspaceEntry*, const types::AppSettings&)
      -> Result<SessionPtr> { return Err("spawn refused"); };
  // The arguments force a restart, which the hook refuses; the sidebar flag would need none. Both
  // go back together, because they came in one call.
  auto failed = update(inherits->id, [](types::WorkspaceSettings& s) {
    s.codex_args = "-c x=1";
    s.sidebar_collapsed = true;
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "spawn refused");
  auto kept = bed.state->workspaces.with([&](storage::WorkspaceMap& map) { return map.at(inherits->id).settings; });
  EXPECT_FALSE(kept.codex_args);
  EXPECT_FALSE(kept.sidebar_collapsed);
  // The old session still runs after the failed start, so it is ended after its successor is up
  // and not before.
  EXPECT_EQ(bed.session(inherits->id), inherits_now);

  // When the old settings cannot be written back either, memory keeps what
  // the file holds, and the answer says the change stayed.
  const auto list = bed.state->storage_path, aside = list.parent_path() / "workspaces.aside";
  // The hook runs after the new settings were saved. It moves the saved list aside and puts a
  // folder in its place, so the attempt to write the old settings back fails too. The list moved
  // aside holds the new settings.
  bed.registry->spawn = [&](const types::WorkspaceEntry&, const types::WorkspaceEntry*,
                            const types::AppSettings&) -> Result<SessionPtr> {
    fs::rename(list, aside);
    fs::create_directories(list / "blocked");
    return Err("spawn refused");
  };
  auto stuck = update(inherits->id, [](types::WorkspaceSettings& s) { s.codex_args = "-c y=2"; });
  // Puts the list back as the hook found it, since the last checks read it again.
  fs::remove_all(list);
  fs::rename(aside, list);
  ASSERT_FALSE(stuck);
  EXPECT_THAT(stuck.error(), ::testing::StartsWith("spawn refused (the new settings stay saved"));
  auto held = bed.state->workspaces.with([&](storage::WorkspaceMap& map) { return map.at(inherits->id).settings; });
  EXPECT_EQ(held.codex_args, "-c y=2");
  // Memory and file both hold "-c y=2". Rolling back memory alone would show settings that are
  // gone again after a restart.
  EXPECT_EQ(bed.stored(inherits->id)->settings.codex_args, held.codex_args);

  // The hook that refuses to start is still in place, so a success here shows that clearing the
  // binary did not start a session.
  auto cleared = settings::update_workspace_codex_bin_core(*bed.registry, inherits->id, std::nullopt);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_FALSE(cleared->codex_bin);
  EXPECT_TRUE(cleared->connected);
}

TEST(WorkspaceClone, CopiesKeepTheSourcesOriginWhereverItPoints) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Bed bed(codex);
  testing::TempDir root;
  git_in(root.path(), {"init", "-q", "--bare", "-b", "main", "origin.git"});
  Project p;
  auto source = root.path() / "src";
  git_in(root.path(), {"clone", "-q", p.repo.path().string(), "src"});
  // A relative address counts from the repository's folder: from `src` it leads to `origin.git`
  // beside it.
  git_in(source, {"remote", "set-url", "origin", "../origin.git"});
  git_in(source, {"push", "-q", "origin", "main"});
  auto main = bed.add_main(source);
  // The group is set on the source so that the copies can be seen to join it.
  ASSERT_TRUE(settings::update_workspace_settings_core(*bed.registry, main.id, [] {
    types::WorkspaceSettings s;
    s.group_id = "g";
    return s;
  }()));

  // Two levels deep and not there yet, so the command has to create it. The depth matters as well:
  // `../origin.git` copied unchanged into a folder in `c2` would point to `copies/c2/origin.git`,
  // which does not exist.
  auto copies = root.path() / "copies" / "c2";
  auto clone = [&](const std::string& name, const std::string& from) {
    return worktree::add_clone_core(*bed.registry,
                                    {.source_workspace_id = from, .copy_name = name, .copies_folder = copies.string()});
  };
  auto first = clone("My Copy!", main.id);
  ASSERT_TRUE(first) << first.error();
  // The folder gets the cleaned form of the name, while the workspace shows the name as it was
  // typed.
  EXPECT_EQ(fs::path(first->path), copies / "My-Copy");
  EXPECT_EQ(first->name, "My Copy!");
  EXPECT_EQ(first->settings.group_id, "g");
  EXPECT_TRUE(first->connected);
  EXPECT_TRUE(bed.session(first->id));
  EXPECT_EQ(git_in(first->path, {"remote", "get-url", "origin"}), (root.path() / "origin.git").string());
  // Asks the origin for its branches, which proves that the address works from the copy and does
  // not just look right.
  EXPECT_NE(git_in(first->path, {"ls-remote", "origin"}).find("refs/heads/main"), std::string::npos);

  auto second = clone("My Copy!", main.id);
  ASSERT_TRUE(second) << second.error();
  // A second copy with the same name gets a numbered folder instead of an error.
  EXPECT_EQ(fs::path(second->path), copies / "My-Copy-2");

  // An absolute origin is copied as it is; a worktree's copy joins its main's group.
  git_in(source, {"remote", "set-url", "origin", (root.path() / "origin.git").string()});
  auto tree = bed.add_worktree(main.id, "tree", "main");
  ASSERT_TRUE(tree) << tree.error();
  // Nothing of "!!!" can be used for a folder, so the fallback `copy` takes its place.
  auto from_tree = clone("!!!", tree->id);
  ASSERT_TRUE(from_tree) << from_tree.error();
  EXPECT_EQ(fs::path(from_tree->path), copies / "copy");
  EXPECT_EQ(from_tree->settings.group_id, "g");
  // The copy is a repository of its own, so it is registered as a main even when its source is a
  // worktree.
  EXPECT_EQ(from_tree->kind, types::WorkspaceKind::Main);
  EXPECT_EQ(git_in(from_tree->path, {"remote", "get-url", "origin"}), (root.path() / "origin.git").string());

  // A source that is no repository leaves nothing behind.
  auto plain = root.path() / "plain";
  fs::create_directories(plain);
  auto plain_entry = testbed::entry(new_workspace_id(), plain.string(), "plain");
  // Registered directly, because the folder is not a git repository and the clone is meant to fail
  // on that.
  ASSERT_TRUE(commit_workspace_changes(*bed.registry, {plain_entry}, {}));
  auto failed = clone("broken", plain_entry.id);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(fs::exists(copies / "broken"));
}

// A Claude user has no Codex: a worktree or copy of a Claude workspace
// converses with Claude and starts no app-server, a rename leaves it
// connected, and a creation that fails (here: a Codex parent whose Codex
// cannot start) takes back its folder, its branch and the branch it pushed,
// so the same request can be made again.
TEST(WorktreeAdd, TakesTheParentsEngineAndAFailedCreationLeavesNothing) {
  testing::TempHome home;
  auto state = state::AppState::load(home.data());
  int spawns = 0;
  // Counts the attempts to start Codex and refuses them all, so the test needs no Codex, and a
  // Claude step that tried to start one would show in the count.
  auto registry = testbed::registry_over(
      state, [&](const types::WorkspaceEntry&, const types::WorkspaceEntry*, const types::AppSettings&)
                 -> Result<SessionPtr> {
        ++spawns;
        return Err("CODEX_CLI_NOT_FOUND: codex");
      });
  Project p;
  Bare origin;
  p.repo.must_git({"remote", "add", "origin", origin.dir.path().string()});
  // Answers that the engine's program is installed, so the test does not depend on the machine
  // having it.
  auto installed = [](std::string_view) { return true; };
  auto claude = add_workspace_for_cli_engine(*registry, "claude", p.repo.path().string(), std::nullopt, installed);
  ASSERT_TRUE(claude) << claude.error();

  auto tree = worktree_core::add_worktree_core(
      *registry, {.parent_id = claude->id, .branch = "claude-tree", .base_ref = "main", .publish_to_origin = true});
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->settings.engine_type, "claude");
  EXPECT_TRUE(tree->connected);
  EXPECT_EQ(spawns, 0) << "no Codex is started for a Claude worktree";
  EXPECT_TRUE(origin.has_branch("claude-tree"));
  auto listed = list_workspaces_core(*registry);
  ASSERT_EQ(listed.size(), 2u);
  // The registry holds no session at all here; a Claude workspace counts as connected without one.
  for (const auto& info : listed) EXPECT_TRUE(info.connected) << info.name;

  auto copies = home.root() / "copies";
  // The source is the Claude worktree, so the engine has to pass from the main to the worktree and
  // on to the copy.
  auto copy = worktree::add_clone_core(
      *registry, {.source_workspace_id = tree->id, .copy_name = "copy", .copies_folder = copies.string()});
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->settings.engine_type, "claude");
  EXPECT_TRUE(copy->connected);
  EXPECT_EQ(spawns, 0);

  // A rename is a name: the workspace stays connected.
  auto renamed_settings = claude->settings;
  renamed_settings.project_alias = "Renamed";
  auto renamed = settings::update_workspace_settings_core(*registry, claude->id, renamed_settings);
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_TRUE(renamed->connected);
  // Even a new Codex binary starts nothing for a Claude workspace; the count of starts at the end
  // would show it.
  auto rebin = settings::update_workspace_codex_bin_core(*registry, claude->id, "/opt/codex");
  ASSERT_TRUE(rebin) << rebin.error();
  EXPECT_TRUE(rebin->connected);
  auto branch_renamed = worktree_core::rename_worktree_core(*registry, tree->id, "claude-tree-2");
  ASSERT_TRUE(branch_renamed) << branch_renamed.error();
  EXPECT_TRUE(branch_renamed->connected);

  // A Codex parent whose Codex cannot start.
  Project q;
  Bare codex_origin;
  q.repo.must_git({"remote", "add", "origin", codex_origin.dir.path().string()});
  // The entry has no engine type, which counts as Codex, so creating a worktree for it has to
  // start a session.
  auto codex_parent = testbed::entry(new_workspace_id(), q.repo.path().string(), "codex");
  ASSERT_TRUE(commit_workspace_changes(*registry, {codex_parent}, {}));
  auto folder = state->data_dir() / "worktrees" / codex_parent.id / "doomed";
  // The second attempt is the real proof. A leftover folder or branch would bring up a different
  // error, or a different outcome, before Codex is reached again.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto failed = worktree_core::add_worktree_core(
        *registry, {.parent_id = codex_parent.id, .branch = "doomed", .base_ref = "main", .publish_to_origin = true});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "CODEX_CLI_NOT_FOUND: codex") << "attempt " << attempt << " meets no leftovers";
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(git_in(q.repo.path(), {"branch", "--list", "doomed"}), "");
    // The branch was published before the start failed, so the clean-up has to reach the remote as
    // well.
    EXPECT_FALSE(codex_origin.has_branch("doomed"));
    EXPECT_EQ(git_in(q.repo.path(), {"worktree", "list"}).find("doomed"), std::string::npos);
  }
  // One start for each of the two attempts, and none from all the Claude steps before them.
  EXPECT_EQ(spawns, 2);
  // A branch that was there before is kept.
  q.repo.must_git({"branch", "kept"});
  ASSERT_FALSE(worktree_core::add_worktree_core(
      *registry, {.parent_id = codex_parent.id, .branch = "kept", .base_ref = "main", .publish_to_origin = false}));
  // The clean-up deletes a branch only if this creation made it; one the user already had may hold
  // work.
  EXPECT_NE(git_in(q.repo.path(), {"branch", "--list", "kept"}), "");
  // The Claude main, its worktree, its copy and the Codex parent: none of the failed creations
  // left an entry.
  EXPECT_EQ(state->workspaces.get().size(), 4u);
}

}  // namespace
}  // namespace tolvex::workspaces
