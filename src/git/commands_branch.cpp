/*
 * Lists, creates, compares, updates, renames and deletes a repository's branches. Listing,
 * creation and commit comparison work on libgit2 objects, while diffs, fetches and later branch
 * changes run the git program and turn its output into records or results. No repository handle is
 * kept between operations: they take the workspace root and open or run against it anew, so a
 * state loaded before a git command is stale after it. The update path depends on that: load the
 * state, fetch, load again, decide from ahead and behind, then move the branch. Expected refusals
 * come back as results with a status and reason, and failures as errors.
 */
#include "git/commands_branch.h"

#include <git2.h>

#include <algorithm>
#include <vector>


#include "core/env.h"
#include "core/process.h"
#include "core/unicode.h"
#include "git/mod.h"
#include "git/read_guard.h"
#include "git/reads.h"
#include "git/validation.h"
#include "git_utils/diff_text.h"
#include "git_utils/handles.h"
#include "git_utils/remotes.h"
#include "git_utils/repository.h"
#include "types/git.h"
#include "types/json_io.h"
#include "utils/git_path.h"

namespace tolvex::git::commands_branch {


namespace {

// The oid is borrowed from the reference it was read from, so a tip must not be used after that
// reference is freed. The sha is an owned copy and may outlive it.
struct BranchTip {
  std::int64_t time = 0;
  std::optional<std::string> sha;
  const git_oid* oid = nullptr;
};

// A symbolic reference has no direct target and gives an empty tip. If the target is known but its
// commit can't be loaded, the sha is still filled in and the time stays 0, which puts the branch
// at the old end of a newest-first sort.
BranchTip branch_tip(git_repository* repository, git_reference* ref) {
  BranchTip tip;
  tip.oid = git_reference_target(ref);
  if (!tip.oid) return tip;
  // git_oid_tostr_s writes to a buffer that later calls reuse, so the text is copied into a string
  // at once.
  tip.sha = git_oid_tostr_s(tip.oid);
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repository, tip.oid) == 0) {
    git_utils::Commit commit(raw);
    tip.time = git_commit_time(commit.get());
  }
  return tip;
}

// Gives nothing for a name that is empty or not valid UTF-8. The listing then skips that branch
// instead of failing as a whole.
std::optional<std::string> branch_name_of(git_reference* ref) {
  const char* name = nullptr;
  if (git_branch_name(&name, ref) != 0 || !name) return std::nullopt;
  std::string text(name);
  if (text.empty() || !unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Gives nothing when HEAD is detached, because the reference is then not a branch, and also when
// HEAD names a branch without commits, because git_repository_head fails there. In both cases no
// listed branch is marked as current.
std::optional<std::string> head_branch(git_repository* repository) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repository) != 0) return std::nullopt;
  git_utils::Ref head(raw);
  if (!git_reference_is_branch(head.get())) return std::nullopt;
  const char* shorthand = git_reference_shorthand(head.get());
  if (!shorthand) return std::nullopt;
  return std::string(shorthand);
}

// Hands visit a reference that is freed as soon as visit returns, so a visitor must copy what it
// wants to keep. An error in the middle of the iteration ends it after some branches were already
// visited; the callers here drop their partial lists by returning that error.
template <class Visit>
Status for_each_branch(git_repository* repository, git_branch_t kind, Visit visit) {
  git_branch_iterator* raw_it = nullptr;
  int rc = git_branch_iterator_new(&raw_it, repository, kind);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  std::unique_ptr<git_branch_iterator, decltype(&git_branch_iterator_free)> it(raw_it, git_branch_iterator_free);
  while (true) {
    git_reference* raw = nullptr;
    git_branch_t type{};
    rc = git_branch_next(&raw, &type, it.get());
    if (rc == GIT_ITEROVER) return {};
    if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
    git_utils::Ref ref(raw);
    visit(ref.get());
  }
}

// A workspace without a repository marker is a normal answer, not an error, so the caller can tell
// it apart from a repository that failed to open.
GitBranchListResponse neutral_branch_answer(const std::string& workspace_id) {
  return GitBranchListResponse{.diagnostic = GitBranchListDiagnostic{.kind = "neutral_non_repository",
                                                                     .path_kind = "workspace_path",
                                                                     .reason = "missing_git_marker",
                                                                     .workspace_id = workspace_id},
                               .repository_state = "not_git_repository"};
}

Result<git_utils::Commit> peel_to_commit(git_reference* ref) {
  git_object* raw = nullptr;
  int rc = git_reference_peel(&raw, ref, GIT_OBJECT_COMMIT);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  // The cast is valid because the peel asked for GIT_OBJECT_COMMIT. The new handle takes ownership
  // of the object, and an annotated tag has already been followed to its commit.
  return git_utils::Commit(reinterpret_cast<git_commit*>(raw));
}

// Turns the chosen start point into an owned commit. The source text is ignored for Head, is a
// reference name for Branch and a hash for Commit.
Result<git_utils::Commit> start_commit(git_repository* repository, StartPoint start, std::string_view source) {
  switch (start) {
    case StartPoint::Head: {
      git_reference* raw = nullptr;
      int rc = git_repository_head(&raw, repository);
      if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
      git_utils::Ref head(raw);
      return peel_to_commit(head.get());
    }
    case StartPoint::Branch: {
      std::string trimmed(unicode::trim(source));
      if (trimmed.empty()) return Err("Source branch cannot be empty.");
      TRY(validation::refuse_option_like(trimmed));
      std::vector<std::string> candidates;
      if (trimmed.starts_with("refs/")) {
        candidates.push_back(trimmed);
      } else {
        // Local comes before remote: "origin/main" is first tried as refs/heads/origin/main and
        // then as refs/remotes/origin/main. A name that already starts with "refs/" is tried
        // exactly as given.
        candidates = {"refs/heads/" + trimmed, "refs/remotes/" + trimmed};
      }
      for (const auto& candidate : candidates) {
        git_reference* raw = nullptr;
        if (git_reference_lookup(&raw, repository, candidate.c_str()) != 0) continue;
        git_utils::Ref ref(raw);
        // The first reference that exists decides. If it can't be peeled to a commit, that error
        // is returned and the next candidate is not tried.
        return peel_to_commit(ref.get());
      }
      return Err("Source branch not found: " + trimmed);
    }
    case StartPoint::Commit: {
      std::string trimmed(unicode::trim(source));
      git_oid oid;
      // This expects a full hash. A shorter one is padded with zeros by git_oid_fromstrn, and the
      // lookup below then searches for exactly that padded id rather than expanding the
      // abbreviation.
      int rc = git_oid_fromstrn(&oid, trimmed.data(), trimmed.size());
      if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
      git_commit* raw = nullptr;
      rc = git_commit_lookup(&raw, repository, &oid);
      if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
      return git_utils::Commit(raw);
    }
  }
  return Err("unknown start point");
}

// Returns views into the text, so the text must outlive them. "a\r\nb\n" gives "a" and "b": the
// carriage return is dropped and the final newline adds no empty line, but a blank line in the
// middle is kept as an empty view.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

types::GitCommitDiff listed_file(std::string path, std::string status) {
  types::GitCommitDiff d;
  d.path = std::move(path);
  d.status = std::move(status);
  return d;
}

// A read's output through git, guarded so it runs no program the repository
// names; the same deadline and killed group as every git run.
// `revisions`: those the read compares, which tell a partial clone's missing
// contents from a name git does not know.
Result<std::string> run_git_output(const std::string& root, const std::vector<std::string>& args,
                                   bool english = false, const std::vector<std::string>& revisions = {}) {
  auto program = utils::resolve_git_binary();
  if (!program) return Err("Failed to run git: " + program.error());
  env::EnvMap environment = env::snapshot();
  environment["PATH"] = utils::git_env_path();
  if (english) {
    environment["LC_ALL"] = "C";
    environment.erase("LANGUAGE");
  }
  process::RunOptions options;
  options.argv.push_back(program->string());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(environment);
  options.cwd = root;
  options.new_session = true;
  // Must come before the options are moved into the run below. The returned value is kept because
  // the failure branch asks it whether this is a partial clone.
  auto guarded = TRY(guard_repository_read(options));
  auto output = process::run(std::move(options), core::Deadline::after(kGitCommandTimeout.get()));
  if (!output) return Err("Failed to run git: " + output.error());
  if (!output->status.success()) {
    // The refused lazy fetch of a blob the clone lacks (rename detection,
    // a patch).
    if (guarded.partial_clone && partial_clone_lacks_objects(program->string(), root, revisions))
      return Err(std::string(kPartialCloneMissingText));
    // The error text is git's stderr, or its stdout if stderr is blank, or a fixed sentence, so a
    // failed run never reports an empty message.
    std::string err(unicode::trim(unicode::to_valid_utf8(output->stderr_text)));
    if (!err.empty()) return Err(std::move(err));
    std::string out(unicode::trim(unicode::to_valid_utf8(output->stdout_text)));
    if (!out.empty()) return Err(std::move(out));
    return Err("Git diff command failed.");
  }
  // Checked after the exit status, so that a failed run reports git's own message first.
  TRY(process::refuse_cut_output(*output, "The diff"));
  return unicode::to_valid_utf8(output->stdout_text);
}

std::vector<std::string> revisions_of(std::string_view from, std::optional<std::string_view> to) {
  std::vector<std::string> revisions{std::string(from)};
  if (to) revisions.emplace_back(*to);
  return revisions;
}

// Revisions go after "--end-of-options" so none is read as an option.
Result<std::vector<std::string>> diff_arguments(std::string_view mode, std::string_view from,
                                                std::optional<std::string_view> to) {
  // The order matters: flags and mode stand before "--end-of-options", revisions after it. A
  // caller may therefore append "--" and paths, but no further options. Without a second revision,
  // git compares the first one with the working tree.
  std::vector<std::string> args = {"diff"};
  args.insert(args.end(), kReadDiffFlags.begin(), kReadDiffFlags.end());
  args.insert(args.end(), {std::string(mode), "--find-renames", "--end-of-options", std::string(from)});
  if (to) args.emplace_back(*to);
  return args;
}

// Matched on git's English text (runs set LC_ALL=C); git 2.39 says "checked
// out at", older ones "used by worktree at".
constexpr std::string_view kWorktreePhrases[] = {"used by worktree at '", "checked out at '"};

}  // namespace

// Splits at the first slash after removing a known prefix: "refs/remotes/origin/feature/x" gives
// "origin" and "feature/x". A name without a slash, or with a blank side such as "/x", gives
// nothing.
std::optional<std::pair<std::string, std::string>> parse_remote_branch(std::string_view name) {
  auto text = unicode::trim(name);
  if (text.empty()) return std::nullopt;
  if (text.starts_with("refs/remotes/")) {
    text.remove_prefix(13);
  } else if (text.starts_with("remotes/")) {
    text.remove_prefix(8);
  }
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string remote(unicode::trim(text.substr(0, slash)));
  std::string branch(unicode::trim(text.substr(slash + 1)));
  if (remote.empty() || branch.empty()) return std::nullopt;
  return std::pair{std::move(remote), std::move(branch)};
}

// Gathers the local branches twice, as short entries sorted by commit time and as full items
// sorted by name, and the remote-tracking ones once. An iteration error discards everything
// collected so far.
Result<GitBranchListResponse> list_git_branches(const std::string& root, const std::string& workspace_id) {
  if (!git_utils::path_has_git_repository_marker(root)) return neutral_branch_answer(workspace_id);
  auto repository = TRY(open_repository_at_root(root));
  git_repository* repo = repository.get();
  auto current = head_branch(repo);

  // One configuration snapshot for every branch's upstream.
  auto config = git_utils::config_snapshot_of(repo);
  std::vector<types::BranchInfo> infos;
  std::vector<types::GitBranchListItem> locals;
  TRY(for_each_branch(repo, GIT_BRANCH_LOCAL, [&](git_reference* ref) {
    auto name = branch_name_of(ref);
    if (!name) return;
    auto tip = branch_tip(repo, ref);
    infos.push_back(types::BranchInfo{.name = *name, .last_commit = tip.time});
    types::GitBranchListItem item{.name = *name,
                                  .is_current = current && *current == *name,
                                  .last_commit = tip.time,
                                  .head_sha = tip.sha};
    // Without a configuration snapshot the branch is listed as having no upstream; the listing
    // does not fail.
    auto upstream = config ? git_utils::branch_upstream(repo, config.get(), *name) : git_utils::Ref();
    if (upstream) {
      const char* shorthand = git_reference_shorthand(upstream.get());
      const char* full = git_reference_name(upstream.get());
      if (shorthand && unicode::is_valid_utf8(shorthand)) {
        item.upstream = shorthand;
      } else if (full && unicode::is_valid_utf8(full)) {
        item.upstream = full;
      }
      const git_oid* upstream_oid = git_reference_target(upstream.get());
      std::size_t ahead = 0;
      std::size_t behind = 0;
      // The counts are stored only when both tips are known and libgit2 could compare them. The
      // order of the two ids gives the meaning: ahead counts commits found only on the local
      // branch, behind those found only on the upstream.
      if (tip.oid && upstream_oid && git_graph_ahead_behind(&ahead, &behind, repo, tip.oid, upstream_oid) == 0) {
        item.ahead = ahead;
        item.behind = behind;
      }
    }
    locals.push_back(std::move(item));
  }));
  std::vector<types::GitBranchListItem> remotes;
  TRY(for_each_branch(repo, GIT_BRANCH_REMOTE, [&](git_reference* ref) {
    auto name = branch_name_of(ref);
    // A remote's HEAD, such as "origin/HEAD", is normally a pointer to another remote branch and
    // would show up as a duplicate.
    if (!name || name->ends_with("/HEAD")) return;
    auto tip = branch_tip(repo, ref);
    auto pair = parse_remote_branch(*name);
    remotes.push_back(types::GitBranchListItem{.name = *name,
                                               .is_remote = true,
                                               .remote = pair ? pair->first : std::string("origin"),
                                               .last_commit = tip.time,
                                               .head_sha = tip.sha});
  }));
  // Newest first, and the stable sort keeps iteration order for equal times. The two sorts by name
  // below compare bytes, so "Zeta" comes before "alpha".
  std::stable_sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) { return a.last_commit > b.last_commit; });
  auto by_name = [](const auto& a, const auto& b) { return a.name < b.name; };
  std::stable_sort(locals.begin(), locals.end(), by_name);
  std::stable_sort(remotes.begin(), remotes.end(), by_name);

  return GitBranchListResponse{.branches = std::move(infos),
                               .current_branch = current,
                               .local_branches = std::move(locals),
                               .remote_branches = std::move(remotes),
                               .repository_state = "git_repository"};
}

// The name is validated and the start commit resolved before anything is written, so a bad name or
// source leaves no branch behind. The checkout is the last step; if it fails, its error is
// returned with the new branch already in place.
Status create_branch(const std::string& root, std::string_view name, StartPoint start, std::string_view source) {
  auto repository = TRY(open_repository_at_root(root));
  auto branch = TRY(validation::validate_local_branch_name(name));
  auto commit = TRY(start_commit(repository.get(), start, source));
  git_reference* raw = nullptr;
  // The final 0 means no force: an existing branch of that name makes the call fail instead of
  // being moved.
  int rc = git_branch_create(&raw, repository.get(), branch.c_str(), commit.get(), 0);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::Ref created(raw);
  return git_utils::checkout_branch(repository.get(), branch);
}

// Looks for a local branch, then a remote-tracking one, and then lets libgit2 parse the text,
// which admits tags, hashes and forms like "HEAD~2". A branch thus wins over a tag of the same
// name.
Result<std::string> resolve_ref_to_oid(git_repository* repository, std::string_view name) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("Branch name cannot be empty.");
  for (const auto& candidate : {"refs/heads/" + trimmed, "refs/remotes/" + trimmed}) {
    git_oid oid;
    if (git_reference_name_to_id(&oid, repository, candidate.c_str()) == 0) return std::string(git_oid_tostr_s(&oid));
  }
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repository, trimmed.c_str()) == 0) {
    git_utils::GitObject object(raw);
    return std::string(git_oid_tostr_s(git_object_id(object.get())));
  }
  return Err("Branch or ref not found: " + trimmed);
}

// Lists the commits reachable from include but not from exclude, as `git log exclude..include`
// does, and stops at the limit. The refs map is keyed by full hash and supplies the labels shown
// on a row.
Result<std::vector<types::GitHistoryCommit>> collect_unique_commits(
    git_repository* repository, std::string_view include, std::string_view exclude, std::size_t limit,
    const std::unordered_map<std::string, std::vector<std::string>>& refs) {
  auto include_id = TRY(resolve_ref_to_oid(repository, include));
  auto exclude_id = TRY(resolve_ref_to_oid(repository, exclude));
  git_revwalk* raw = nullptr;
  int rc = git_revwalk_new(&raw, repository);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::RevWalk walk(raw);
  git_oid from;
  git_oid hide;
  // The results are not checked because both strings were just produced by git_oid_tostr_s and are
  // full hashes.
  git_oid_fromstr(&from, include_id.c_str());
  git_oid_fromstr(&hide, exclude_id.c_str());
  // The assignments inside the condition stop at the first failing call and leave its code in rc
  // for the error text. Pushing and hiding must both be done before the walk is read.
  if ((rc = git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME)) != 0 ||
      (rc = git_revwalk_push(walk.get(), &from)) != 0 || (rc = git_revwalk_hide(walk.get(), &hide)) != 0) {
    return Err(git_utils::libgit2_error_text(rc));
  }
  std::vector<types::GitHistoryCommit> commits;
  git_oid oid;
  while (commits.size() < limit) {
    rc = git_revwalk_next(&oid, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
    git_commit* raw_commit = nullptr;
    rc = git_commit_lookup(&raw_commit, repository, &oid);
    if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
    git_utils::Commit commit(raw_commit);
    auto row = git_utils::commit_to_history(commit.get());
    if (auto it = refs.find(row.sha); it != refs.end()) row.refs = it->second;
    commits.push_back(std::move(row));
  }
  return commits;
}

Result<types::GitBranchCompareCommitSets> compare_branch_commits(const std::string& root, std::string_view target_arg,
                                                                 std::string_view current_arg,
                                                                 std::optional<std::uint64_t> limit_arg) {
  std::string target(unicode::trim(target_arg));
  if (target.empty()) return Err("Target branch name cannot be empty.");
  std::string current(unicode::trim(current_arg));
  if (current.empty()) return Err("Current branch name cannot be empty.");
  // Equal names answer without opening the repository. Different spellings of one branch get past
  // this text comparison, but both resolve to the same commit and still give two empty lists.
  if (target == current) return types::GitBranchCompareCommitSets{};
  // A missing limit means 200, and others are forced into 1 to 500: 0 becomes 1 and 9000 becomes
  // 500. The limit applies to each side separately, so the two lists together may hold twice as
  // many commits.
  std::size_t limit = std::clamp<std::uint64_t>(limit_arg.value_or(200), 1, 500);
  auto repository = TRY(open_repository_at_root(root));
  auto refs = collect_commit_refs_map(repository.get());
  types::GitBranchCompareCommitSets sets;
  sets.target_only_commits = TRY(collect_unique_commits(repository.get(), target, current, limit, refs));
  sets.current_only_commits = TRY(collect_unique_commits(repository.get(), current, target, limit, refs));
  return sets;
}

// Cuts a patch into one record per "diff --git" header. Paths are first taken from the header and
// then replaced by the rename lines where present; the mode and rename lines also set the status,
// which is "M" if none of them occurs.
std::vector<types::GitCommitDiff> parse_patch_diff_entries(std::string_view patch) {
  struct Section {
    std::vector<std::string_view> lines;
    std::optional<std::string> old_path;
    std::optional<std::string> new_path;
    std::optional<std::string> status;
  };
  std::vector<types::GitCommitDiff> records;
  Section open;
  auto close = [&] {
    // Exchanging the section empties it before any early return below, so no path or status leaks
    // into the next file. The first header closes a section with no lines, which is dropped here.
    Section done = std::exchange(open, Section{});
    if (done.lines.empty()) return;
    std::string text;
    for (std::size_t i = 0; i < done.lines.size(); ++i) {
      if (i) text += '\n';
      text += done.lines[i];
    }
    if (unicode::trim(text).empty()) return;
    std::string status = done.status.value_or("M");
    // A deleted file is known by its old path, and any other by its new one, with the old path as
    // a fallback. Text before the first header has no path at all and produces no record.
    auto path = status == "D" ? done.old_path : (done.new_path ? done.new_path : done.old_path);
    if (!path) return;
    std::replace(path->begin(), path->end(), '\\', '/');
    auto record = listed_file(std::move(*path), std::move(status));
    record.diff = std::move(text);
    records.push_back(std::move(record));
  };
  auto rest_after = [](std::string_view line, std::string_view prefix) -> std::optional<std::string> {
    std::string rest(unicode::trim(line.substr(prefix.size())));
    if (rest.empty()) return std::nullopt;
    return rest;
  };
  for (auto line : output_lines(patch)) {
    if (line.starts_with("diff --git ")) {
      close();
      open.lines.push_back(line);
      auto rest = unicode::trim(line.substr(11));
      std::vector<std::string_view> pieces;
      std::size_t at = 0;
      while (at < rest.size()) {
        while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) ++at;
        auto start = at;
        while (at < rest.size() && rest[at] != ' ' && rest[at] != '\t') ++at;
        if (at > start) pieces.push_back(rest.substr(start, at - start));
      }
      // Takes the piece at the given position and removes its side prefix: from "a/src/x.c
      // b/src/x.c", position 0 gives "src/x.c" as the old path and position 1 gives the same as
      // the new path. A missing piece gives nothing.
      auto side = [&](std::size_t i, std::string_view prefix) -> std::optional<std::string> {
        if (i >= pieces.size()) return std::nullopt;
        auto piece = pieces[i];
        if (piece.starts_with(prefix)) piece.remove_prefix(prefix.size());
        if (piece.empty()) return std::nullopt;
        return std::string(piece);
      };
      open.old_path = side(0, "a/");
      open.new_path = side(1, "b/");
      continue;
    }
    // These prefixes can't match file contents, because content lines in a patch start with a
    // space, "+" or "-".
    if (line.starts_with("new file mode ")) {
      open.status = "A";
    } else if (line.starts_with("deleted file mode ")) {
      open.status = "D";
    } else if (line.starts_with("rename from ")) {
      open.status = "R";
      if (auto p = rest_after(line, "rename from ")) open.old_path = p;
    } else if (line.starts_with("rename to ")) {
      open.status = "R";
      if (auto p = rest_after(line, "rename to ")) open.new_path = p;
    }
    open.lines.push_back(line);
  }
  // No header follows the last file, so its section has to be closed here.
  close();
  return records;
}

std::string normalize_compare_path(std::string_view path) {
  // Case is kept: a worktree whose path differs in letter case is another worktree here.
  auto text = unicode::to_valid_utf8(path);
  // Both sides of a comparison get forward slashes, so "C:\repo" equals "C:/repo". This is a
  // comparison of text: links and relative parts are not resolved.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Builds the list from tab-separated status lines without loading any patch, so the records carry
// a path and a status but no diff text.
Result<std::vector<types::GitCommitDiff>> diff_file_list(const std::string& root, std::string_view from,
                                                         std::optional<std::string_view> to) {
  auto output = TRY(run_git_output(root, TRY(diff_arguments("--name-status", from, to)), false, revisions_of(from, to)));
  std::vector<types::GitCommitDiff> files;
  for (auto raw : output_lines(output)) {
    auto line = unicode::trim(raw);
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
      auto tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    auto status = unicode::trim(fields[0]);
    if (status.empty()) continue;
    // Renames and copies have two paths: "R087", old, new. Field 2 is then the new path, while "M"
    // and its path use field 1. The similarity number is cut off below, so "R087" is stored as
    // "R".
    std::size_t index = status.starts_with('R') || status.starts_with('C') ? 2 : 1;
    if (index >= fields.size() || unicode::trim(fields[index]).empty()) continue;
    files.push_back(listed_file(utils::normalize_git_path(fields[index]), std::string(status.substr(0, 1))));
  }
  return files;
}

Result<types::GitCommitDiff> diff_one_file(const std::string& root, std::string_view from,
                                           std::optional<std::string_view> to, std::string_view path) {
  auto args = TRY(diff_arguments("--no-color", from, to));
  // Everything after "--" is read as a path, so a file that shares its name with a branch is not
  // taken for a revision.
  args.emplace_back("--");
  args.emplace_back(path);
  auto records = parse_patch_diff_entries(TRY(run_git_output(root, args, false, revisions_of(from, to))));
  // An empty patch is not an error: the caller gets the file as "M" without diff text.
  if (records.empty()) return listed_file(std::string(path), "M");
  return std::move(records.back());
}

// Takes a snapshot of a branch and its upstream from a freshly opened repository. A missing branch
// is an error, but a missing upstream just leaves the upstream fields unset for the callers to
// judge. The snapshot does not follow later changes, which is why the update code loads it again
// after commands that may move references.
Result<LocalBranchUpdateState> load_local_branch_update_state(const std::string& root, std::string_view branch) {
  LocalBranchUpdateState state;
  state.branch_name = normalize_local_branch_ref(branch);
  if (state.branch_name.empty()) return Err("Branch name cannot be empty.");
  auto repository = TRY(open_repository_at_root(root));
  git_repository* repo = repository.get();
  git_reference* raw = nullptr;
  if (git_branch_lookup(&raw, repo, state.branch_name.c_str(), GIT_BRANCH_LOCAL) != 0) {
    return Err("Branch not found: " + state.branch_name);
  }
  git_utils::Ref ref(raw);
  const git_oid* local = git_reference_target(ref.get());
  if (!local) return Err("Branch '" + state.branch_name + "' does not point to a commit.");
  state.local_oid = git_oid_tostr_s(local);
  auto current = TRY(current_local_branch(root));
  state.is_current = current && *current == state.branch_name;
  if (auto upstream = git_utils::branch_upstream(repo, state.branch_name)) {
    const char* shorthand = git_reference_shorthand(upstream.get());
    const char* full = git_reference_name(upstream.get());
    if (shorthand && *shorthand) {
      state.upstream_name = shorthand;
    } else if (full) {
      state.upstream_name = full;
    }
    if (state.upstream_name) {
      if (auto parsed = parse_upstream_ref(*state.upstream_name)) state.upstream_remote = parsed->first;
    }
    if (const git_oid* target = git_reference_target(upstream.get())) {
      // Set only if the upstream reference points directly at an object. An upstream name without
      // this id is therefore possible, and callers check the two separately.
      state.upstream_oid = git_oid_tostr_s(target);
      std::size_t ahead = 0;
      std::size_t behind = 0;
      if (git_graph_ahead_behind(&ahead, &behind, repo, local, target) == 0) {
        state.ahead = ahead;
        state.behind = behind;
      }
    }
  }
  return state;
}

// Outcomes a user can act on are returned this way and not as errors. The callers here use
// "success" without a reason, and "no-op" or "blocked" with one.
types::GitBranchUpdateResult branch_update_result(std::string_view branch, std::string_view status,
                                                  std::optional<std::string_view> reason, std::string_view message,
                                                  std::optional<std::string_view> worktree_path) {
  types::GitBranchUpdateResult result;
  result.branch = branch;
  result.status = status;
  if (reason) result.reason = std::string(*reason);
  result.message = message;
  if (worktree_path) result.worktree_path = std::string(*worktree_path);
  return result;
}

types::GitBranchUpdateResult no_upstream_branch_update_result(std::string_view branch) {
  return branch_update_result(branch, "blocked", "no_upstream",
                              "Branch '" + std::string(branch) + "' has no upstream tracking branch configured.",
                              std::nullopt);
}

// Recognizes a message such as "cannot lock ref 'refs/heads/x': is at A but expected B". All three
// parts must occur, so a lock failure for another reason is not taken for a moved branch. The
// branch is lowercased because the whole text is.
bool is_stale_update_ref_error(std::string_view text, std::string_view branch) {
  auto lower = unicode::to_lower(text);
  return lower.find("cannot lock ref") != std::string::npos &&
         lower.find("refs/heads/" + unicode::to_lower(branch)) != std::string::npos &&
         lower.find("expected") != std::string::npos;
}

// Finds another worktree that has the branch checked out. The listing is made of blocks ended by a
// blank line; the path and branch are collected from a block and judged at its end. The worktree
// at root itself is passed over. A failed listing gives nothing, just like a branch that is free.
std::optional<std::string> find_branch_worktree_path(const std::string& root, std::string_view branch) {
  auto listing = run_git_output(root, {"worktree", "list", "--porcelain"}, true);
  if (!listing) return std::nullopt;
  const std::string wanted = "refs/heads/" + std::string(branch);
  const std::string here = normalize_compare_path(root);
  std::optional<std::string> path;
  std::optional<std::string> held;
  auto lines = output_lines(*listing);
  // An extra blank line makes sure the last block is judged even if the output ends without one. A
  // second blank in a row finds both values already reset.
  lines.emplace_back();
  for (auto raw : lines) {
    auto line = unicode::trim(raw);
    if (line.starts_with("worktree ")) {
      path = std::string(unicode::trim(line.substr(9)));
    } else if (line.starts_with("branch ")) {
      held = std::string(unicode::trim(line.substr(7)));
    } else if (line.empty()) {
      if (held && *held == wanted && path && normalize_compare_path(*path) != here) return path;
      path.reset();
      held.reset();
    }
  }
  return std::nullopt;
}

namespace {

// One update after the fetch and the same decision for every branch: a
// branch that is only behind moves to its upstream; one that is ahead, up to
// date or diverged is left as it is. The checked-out branch is fast-forwarded
// by `git pull --ff-only`, so that neither a merge nor a rebase (whatever
// pull.rebase says) ever rewrites its commits; any other branch moves by
// update-ref, checked against the commit it was read at.
Result<types::GitBranchUpdateResult> update_local_branch(const std::string& root, std::string_view branch,
                                                        bool is_current) {
  auto s2 = TRY(load_local_branch_update_state(root, branch));
  if (!s2.upstream_name || unicode::trim(*s2.upstream_name).empty()) return no_upstream_branch_update_result(s2.branch_name);
  const std::string upstream = *s2.upstream_name;
  if (!s2.upstream_remote || unicode::trim(*s2.upstream_remote).empty()) {
    return no_upstream_branch_update_result(s2.branch_name);
  }
  TRY(validation::refuse_option_like(*s2.upstream_remote, "remote"));
  // This may move or remove the remote-tracking reference, so ids and counts read before it can't
  // be used for the decision; s3 is loaded below for that purpose.
  TRY(run_git_command(root, {"fetch", "--end-of-options", *s2.upstream_remote}));
  const std::string& b = s2.branch_name;
  // update-ref would move a branch that another worktree has checked out and leave that worktree's
  // files and index at the old commit, so this check has to come before any move.
  if (auto occupied = find_branch_worktree_path(root, b)) {
    return branch_update_result(b, "blocked", "occupied_worktree",
                                "Branch '" + b + "' is currently used by worktree at '" + *occupied + "'.", *occupied);
  }
  auto s3 = TRY(load_local_branch_update_state(root, b));
  if (!s3.upstream_oid) return no_upstream_branch_update_result(s3.branch_name);
  // With ahead and behind as a pair: 2 and 0 is ahead_only, 0 and 0 is already_up_to_date, 2 and 3
  // is diverged further down, and 0 and 3 goes on to the move. Past this block behind is not zero,
  // so the next test needs to look at ahead alone.
  if (s3.local_oid == *s3.upstream_oid || s3.behind == 0) {
    if (s3.ahead > 0) {
      return branch_update_result(b, "no-op", "ahead_only",
                                  "Branch '" + b + "' is ahead of upstream '" + upstream +
                                      "'; no background update is required.",
                                  std::nullopt);
    }
    return branch_update_result(b, "no-op", "already_up_to_date",
                                "Branch '" + b + "' is already up to date with '" + upstream + "'.", std::nullopt);
  }
  if (s3.ahead > 0) {
    return branch_update_result(b, "blocked", "diverged",
                                "Branch '" + b + "' has diverged from upstream '" + upstream +
                                    "'. Checkout the branch and resolve it manually.",
                                std::nullopt);
  }
  if (is_current) {
    TRY(run_git_command(root, {"pull", "--ff-only", "--no-rebase"}));
    return branch_update_result(b, "success", std::nullopt, "Updated current branch '" + b + "'.", std::nullopt);
  }
  auto stale = [&] {
    return branch_update_result(b, "blocked", "stale_ref",
                                "Branch '" + b + "' changed while updating. Refresh branch state and retry.",
                                std::nullopt);
  };
  // The last argument is the value the branch must still have. If a commit landed since s3 was
  // loaded, git refuses the move instead of dropping that commit from the branch.
  auto moved = run_git_command_english(root, {"update-ref", "refs/heads/" + b, *s3.upstream_oid, s3.local_oid});
  if (!moved) {
    const std::string text = moved.error();
    // A failed move is sorted by reading the branch again: a different tip means it changed
    // meanwhile, whatever git's message says. With the same tip, the message decides between a
    // stale reference and a real error.
    auto again = load_local_branch_update_state(root, b);
    if (again && again->local_oid != s3.local_oid) return stale();
    if (is_stale_update_ref_error(text, b)) return stale();
    return Err("failed to update branch '" + b + "': " + text);
  }
  auto s4 = TRY(load_local_branch_update_state(root, b));
  // Success is reported only after the branch is read back at the upstream commit seen in s3.
  if (s4.local_oid != *s3.upstream_oid) {
    return Err("failed to verify updated branch '" + b + "': expected " + *s3.upstream_oid + ", found " + s4.local_oid);
  }
  return branch_update_result(s4.branch_name, "success", std::nullopt,
                              "Updated branch '" + s4.branch_name + "' to upstream '" + upstream + "'.", std::nullopt);
}

}  // namespace

// The caller must know that the branch is not checked out at root. The worktree search ignores
// root, and passing false selects update-ref, which moves the branch without touching files or
// index.
Result<types::GitBranchUpdateResult> update_non_current_local_branch(const std::string& root, std::string_view branch) {
  return update_local_branch(root, branch, false);
}

Result<types::GitBranchUpdateResult> update_git_branch_local(const std::string& root, std::string_view branch_arg) {
  auto branch = normalize_local_branch_ref(branch_arg);
  if (branch.empty()) return Err("Branch name cannot be empty.");
  auto s1 = TRY(load_local_branch_update_state(root, branch));
  // Stricter than the first check in the shared update: the upstream's commit must already be
  // known locally, so a branch without one is answered before any fetch.
  bool usable = s1.upstream_name && !unicode::trim(*s1.upstream_name).empty() && s1.upstream_remote &&
                !unicode::trim(*s1.upstream_remote).empty() && s1.upstream_oid;
  if (!usable) return no_upstream_branch_update_result(s1.branch_name);
  return update_local_branch(root, branch, s1.is_current);
}

Status rename_git_branch(const std::string& root, std::string_view old_name, std::string_view new_name) {
  std::string old_trimmed(unicode::trim(old_name));
  auto validated = TRY(validation::validate_local_branch_name(new_name));
  if (old_trimmed.empty()) return Err("Old branch name cannot be empty.");
  TRY(validation::refuse_option_like(old_trimmed));
  // The lowercase -m makes git refuse a new name that is already taken; the existing branch is not
  // overwritten.
  return run_git_command(root, {"branch", "-m", "--end-of-options", old_trimmed, validated});
}

// Needs the refusal and one of the two worktree wordings together, so a refusal for unmerged
// commits doesn't match. The phrases are English, which is why deletion uses the English runs.
bool is_branch_used_by_worktree_error(std::string_view text) {
  auto lower = unicode::to_lower(text);
  if (lower.find("cannot delete branch") == std::string::npos) return false;
  return lower.find("used by worktree at") != std::string::npos || lower.find("checked out at") != std::string::npos;
}

// From "cannot delete branch 'x' checked out at '/work/b'" this takes "/work/b", the text between
// the phrase's own quote and the next one. Without a closing quote or with a blank path it gives
// nothing, and deletion then removes no worktree.
std::optional<std::string> extract_worktree_path_from_delete_error(std::string_view text) {
  for (auto phrase : kWorktreePhrases) {
    auto at = text.find(phrase);
    if (at == std::string_view::npos) continue;
    auto rest = text.substr(at + phrase.size());
    auto close = rest.find('\'');
    if (close == std::string_view::npos) return std::nullopt;
    std::string path(unicode::trim(rest.substr(0, close)));
    if (path.empty()) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

std::string build_delete_branch_worktree_error(std::string_view branch, std::string_view text) {
  auto path = extract_worktree_path_from_delete_error(text);
  if (path) {
    return "Cannot delete branch '" + std::string(branch) + "' because it is currently used by worktree at '" + *path +
           "'. Switch that worktree to another branch or remove that worktree, then retry.";
  }
  return "Cannot delete branch '" + std::string(branch) +
         "' because it is currently used by another worktree. Switch that worktree to another branch or remove that "
         "worktree, then retry.";
}

// Tries the deletion up to three times, clearing one more obstacle before each retry: first stale
// worktree records, then, if the caller allowed it, the worktree that holds the branch.
Status delete_git_branch(const std::string& root, std::string_view name, bool force, bool remove_occupied_worktree) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("Branch name cannot be empty.");
  TRY(validation::refuse_option_like(trimmed));
  // With -d git refuses a branch whose commits are not merged; -D deletes it regardless. Neither
  // deletes a branch that a worktree has checked out.
  const std::vector<std::string> remove = {"branch", force ? "-D" : "-d", "--end-of-options", trimmed};
  auto first = run_git_command_english(root, remove);
  if (first) return {};
  if (!is_branch_used_by_worktree_error(std::string(first.error()))) return first;
  (void)run_git_command_english(root, {"worktree", "prune"});
  // The prune before this drops records of worktrees whose directories are gone. Such a record can
  // still hold the branch, and then this second try succeeds without removing any existing
  // worktree.
  auto second = run_git_command_english(root, remove);
  if (second) return {};
  const std::string second_text = second.error();
  // Both flags are required because the forced removal also discards uncommitted changes in that
  // worktree. Its own result is ignored: the delete after it shows whether the branch became free.
  if (force && remove_occupied_worktree) {
    if (auto path = extract_worktree_path_from_delete_error(second_text)) {
      (void)run_git_command_english(root, {"worktree", "remove", "--force", *path});
      if (run_git_command_english(root, remove)) return {};
    }
  }
  // Reports the second attempt's text even if a third one was made, since that text names the
  // worktree in the way.
  if (is_branch_used_by_worktree_error(second_text)) return Err(build_delete_branch_worktree_error(trimmed, second_text));
  return Err(second_text);
}

}  // namespace tolvex::git::commands_branch
