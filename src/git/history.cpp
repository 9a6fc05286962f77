// The log, the paged history, push previews, commit references and the
// remote URL.

#include <git2.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "core/sync.h"
#include "core/unicode.h"
#include "git/commit_graph.h"
#include "git/mod.h"
#include "git/reads.h"
#include "git_utils/diff_text.h"
#include "git_utils/handles.h"
#include "git_utils/remotes.h"
#include "types/json_io.h"

using tolvex::types::Presence;
using tolvex::types::RecordSchema;
using tolvex::types::RecordTraits;

// The schema is built once, on the first call, and each later call returns a reference to the same
// static object. C++ runs such an initializer under its own guard, so two threads calling first do
// not build it twice. The quoted names are the JSON keys, so renaming a C++ member is harmless to
// readers of the answer, while changing a string is not.
const RecordSchema& RecordTraits<tolvex::git::GitStatusSnapshot>::schema() {
  using R = tolvex::git::GitStatusSnapshot;
  using tolvex::types::field;
  static const RecordSchema schema = tolvex::types::make_record_schema<R>(
      "GitStatusSnapshot", {
                               field<&R::branch_name>("branchName", Presence::Required),
                               field<&R::files>("files", Presence::Required),
                               field<&R::is_git_repository>("isGitRepository", Presence::Required),
                               field<&R::linked_rule_files>("linkedRuleFiles", Presence::Default,
                                                            tolvex::types::Emit::SkipNone),
                               field<&R::staged_files>("stagedFiles", Presence::Required),
                               field<&R::total_additions>("totalAdditions", Presence::Required),
                               field<&R::total_deletions>("totalDeletions", Presence::Required),
                               field<&R::unstaged_files>("unstagedFiles", Presence::Required),
                           });
  return schema;
}

const RecordSchema& RecordTraits<tolvex::git::GitBranchListDiagnostic>::schema() {
  using R = tolvex::git::GitBranchListDiagnostic;
  using tolvex::types::field;
  static const RecordSchema schema = tolvex::types::make_record_schema<R>(
      "GitBranchListDiagnostic", {
                                     field<&R::kind>("kind", Presence::Required),
                                     field<&R::path_kind>("pathKind", Presence::Required),
                                     field<&R::reason>("reason", Presence::Required),
                                     field<&R::workspace_id>("workspaceId", Presence::Required),
                                 });
  return schema;
}

const RecordSchema& RecordTraits<tolvex::git::GitBranchListResponse>::schema() {
  using R = tolvex::git::GitBranchListResponse;
  using tolvex::types::field;
  static const RecordSchema schema = tolvex::types::make_record_schema<R>(
      "GitBranchListResponse", {
                                   field<&R::branches>("branches", Presence::Required),
                                   field<&R::current_branch>("currentBranch"),
                                   field<&R::diagnostic>("diagnostic", Presence::Default,
                                                         tolvex::types::Emit::SkipNone),
                                   field<&R::local_branches>("localBranches", Presence::Required),
                                   field<&R::remote_branches>("remoteBranches", Presence::Required),
                                   field<&R::repository_state>("repositoryState", Presence::Required),
                               });
  return schema;
}

const RecordSchema& RecordTraits<tolvex::git::GitLogResponse>::schema() {
  using R = tolvex::git::GitLogResponse;
  using tolvex::types::field;
  static const RecordSchema schema = tolvex::types::make_record_schema<R>(
      "GitLogResponse", {
                            field<&R::total>("total", Presence::Required),
                            field<&R::entries>("entries", Presence::Required),
                            field<&R::ahead>("ahead"),
                            field<&R::behind>("behind"),
                            field<&R::ahead_entries>("aheadEntries"),
                            field<&R::behind_entries>("behindEntries"),
                            field<&R::upstream>("upstream"),
                            field<&R::payload_budget>("payloadBudget", Presence::Default, tolvex::types::Emit::SkipNone),
                        });
  return schema;
}

// The schema is registered as GitFileDiff although the C++ type is WorkingTreeFileDiff, so a
// search for one name does not find the other.
const RecordSchema& RecordTraits<tolvex::git::WorkingTreeFileDiff>::schema() {
  using R = tolvex::git::WorkingTreeFileDiff;
  using tolvex::types::field;
  static const RecordSchema schema = tolvex::types::make_record_schema<R>(
      "GitFileDiff", {
                         tolvex::types::flat<&R::diff>(),
                         field<&R::image_data_omitted>("imageDataOmitted", Presence::Default,
                                                       tolvex::types::Emit::SkipNone),
                     });
  return schema;
}

namespace tolvex::git {

namespace {

// The sorting is set here, before a caller pushes or hides anything, because libgit2 resets a walk
// when its sorting changes. The raw pointer goes into its owning handle before the next call that
// can fail, so an early return still frees the walk.
Result<git_utils::RevWalk> new_walk(git_repository* repository, unsigned sorting) {
  git_revwalk* raw = nullptr;
  int rc = git_revwalk_new(&raw, repository);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::RevWalk walk(raw);
  rc = git_revwalk_sorting(walk.get(), sorting);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  return walk;
}

// Turns a libgit2 return code into a Status that TRY can pass on. Any code but zero counts as a
// failure, so loops over git_revwalk_next must test for GIT_ITEROVER first, or the normal end of a
// walk would become an error.
Status checked(int rc) {
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  return {};
}

// The commit is owned by the returned handle, so pointers read from it, such as parent ids or the
// author signature, last only as long as that handle.
Result<git_utils::Commit> lookup_commit(git_repository* repository, const git_oid* oid) {
  git_commit* raw = nullptr;
  TRY(checked(git_commit_lookup(&raw, repository, oid)));
  return git_utils::Commit(raw);
}

// Up to `limit` log rows of the walk; its errors end the read.
Result<std::vector<types::GitLogEntry>> walk_entries(git_repository* repository, git_revwalk* walk,
                                                     std::uint64_t limit) {
  std::vector<types::GitLogEntry> out;
  git_oid oid;
  // The size is tested before the walk advances, so a limit of 0 reads nothing and a full list
  // costs no extra step.
  while (out.size() < limit) {
    int rc = git_revwalk_next(&oid, walk);
    if (rc == GIT_ITEROVER) break;
    TRY(checked(rc));
    auto commit = TRY(lookup_commit(repository, &oid));
    out.push_back(git_utils::commit_to_entry(commit.get()));
  }
  return out;
}

// What the log of HEAD (the commits reachable from it, newest first) depends
// on: the commit itself (its ancestors never change) in one object store, and
// the shallow and graft files that can cut or rejoin history under it.
struct LogKey {
  // The repository's common directory, which linked worktrees share, so worktrees with the same
  // HEAD commit use the same kept log.
  std::string store;
  std::string head;
  // Stamps of the shallow and grafts files. Deepening a shallow clone changes the reachable
  // history without moving HEAD, and this field is what makes the old entry stop matching then.
  std::string boundary;
  bool operator==(const LogKey&) const = default;
};

// Identifies a file's present state without reading it: inode, size and modification time to the
// nanosecond. A file swapped in by rename gets another inode, and a same-size rewrite gets another
// time. A file that cannot be examined gives "-", which cannot equal a real stamp because those
// hold colons.
std::string file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  return fmt::format("{}:{}:{}.{}", st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Gives no key when there is no HEAD reference or it has no direct target. read_git_log then
// neither looks in the cache nor stores anything, and takes the plain walk.
std::optional<LogKey> log_key(git_repository* repository, git_reference* head) {
  const git_oid* target = head ? git_reference_target(head) : nullptr;
  const char* common = git_repository_commondir(repository);
  if (!target || !common) return std::nullopt;
  std::string store = common;
  char text[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(text, sizeof(text), target);
  // The file names are appended to the store path without a separator, so this relies on libgit2
  // ending the common directory with a slash.
  return LogKey{store, text, file_stamp(store + "shallow") + "|" + file_stamp(store + "info/grafts")};
}

// What a log read of one HEAD gives: the count and the newest entries.
struct KeptLog {
  std::uint64_t total = 0;
  std::vector<types::GitLogEntry> newest;
};

// A log read walks (and libgit2's time order sorts) every commit, on a long
// history most of the read; the panel asks again for the same HEAD far more
// often than HEAD moves, and neither the count nor the commits can change
// while the key holds.
class KeptLogs {
 public:
  static constexpr std::size_t kKeptEntries = 100;  // per HEAD; a longer log walks

  // Answers from the cache only if the kept rows cover the request. With a total of 1000 and 100
  // rows kept, a limit of 40 is a hit that copies 40 rows, but a limit of 200 is a miss. With a
  // total of 30 and 30 rows kept, a limit of 40 is still a hit, since the log has no more rows to
  // give.
  std::optional<KeptLog> find(const LogKey& key, std::uint64_t limit) {
    return entries_.with([&](auto& entries) -> std::optional<KeptLog> {
      for (const auto& [k, kept] : entries) {
        if (!(k == key)) continue;
        if (kept.newest.size() < std::min<std::uint64_t>(limit, kept.total)) return std::nullopt;
        auto count = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(limit, kept.newest.size()));
        // A copy is returned, so the caller can use or move the rows after the lock is released
        // while another thread changes the deque.
        return KeptLog{kept.total, {kept.newest.begin(), kept.newest.begin() + count}};
      }
      return std::nullopt;
    });
  }
  // Stores at most kKeptEntries rows, together with the full count. The copy is made before the
  // lock is taken, which keeps the locked part short.
  void keep(LogKey key, std::uint64_t total, const std::vector<types::GitLogEntry>& newest) {
    auto count = static_cast<std::ptrdiff_t>(std::min(newest.size(), kKeptEntries));
    KeptLog kept{total, {newest.begin(), newest.begin() + count}};
    entries_.with([&](auto& entries) {
      // An older entry for the same key goes first. This matters after a miss caused by a larger
      // limit: if 10 rows were kept and 40 were then read, find would otherwise meet the 10-row
      // entry first and miss each time.
      std::erase_if(entries, [&](const auto& entry) { return entry.first == key; });
      // The deque is in order of insertion, so the entry stored longest ago makes room. A hit in
      // find does not move an entry back.
      if (entries.size() == kCapacity) entries.pop_front();
      entries.emplace_back(std::move(key), std::move(kept));
    });
  }

 private:
  static constexpr std::size_t kCapacity = 64;  // heads, over every repository read
  core::Synchronized<std::deque<std::pair<LogKey, KeptLog>>> entries_;
};

// One cache serves the whole process; the store path in the key keeps repositories apart.
KeptLogs& kept_logs() {
  static KeptLogs cache;
  return cache;
}

// Copies exactly as many bytes as RawOid holds, so that size must not exceed the length of
// libgit2's id array.
RawOid raw_oid(const git_oid& oid) {
  RawOid raw;
  std::copy_n(oid.id, raw.size(), raw.begin());
  return raw;
}

// The count and the newest commits from the commit-graph file, when it can
// tell them (the time-ordered walk visits every commit first); commits newer
// than the file are read from their objects.
std::optional<CommitReach> reach_from_graph(git_repository* repository, const std::string& store,
                                            const git_oid& head, std::uint64_t limit) {
  auto read_outside = [repository](const RawOid& raw) -> std::optional<OutsideCommit> {
    git_oid oid;
    git_oid_fromraw(&oid, raw.data());
    auto commit = lookup_commit(repository, &oid);
    // A commit that cannot be read is reported as an empty value rather than as an error, since
    // this callback has no way to pass on an error text.
    if (!commit) return std::nullopt;
    OutsideCommit facts{.parents = {}, .time = static_cast<std::int64_t>(git_commit_time(commit->get()))};
    for (unsigned i = 0, n = git_commit_parentcount(commit->get()); i < n; ++i)
      facts.parents.push_back(raw_oid(*git_commit_parent_id(commit->get(), i)));
    return facts;
  };
  return reach_by_commit_time(store, raw_oid(head), static_cast<std::size_t>(limit), read_outside);
}

}  // namespace

// Looks for the count and newest rows in three places, cheapest first: the kept logs, the
// commit-graph file, then a full walk. The last two store their result for the next call. The
// upstream comparison after that is computed on each call and not cached, because the upstream can
// move while HEAD stays.
Result<GitLogResponse> read_git_log(const std::string& root, std::optional<std::uint32_t> limit_arg) {
  auto repository = TRY(open_repository_at_root(root));
  git_repository* repo = repository.get();
  std::uint64_t limit = limit_arg.value_or(40);
  GitLogResponse answer;
  git_reference* head_raw = nullptr;
  int head_rc = git_repository_head(&head_raw, repo);
  // The handle takes the reference only on success. Failures other than the two handled below
  // leave it empty, so no key is made and git_revwalk_push_head in the walk gets to report the
  // error.
  git_utils::Ref head(head_rc == 0 ? head_raw : nullptr);
  if (head_rc == GIT_EUNBORNBRANCH || head_rc == GIT_ENOTFOUND) {
    // A repository without commits: nothing to list, like the status answer.
    answer.payload_budget = backend_budget::PayloadBudgetMetadata{
        .command = "get_git_log", .surface_id = "git-history-log", .estimated_bytes = 2,
        .cache_state = backend_budget::ScanCacheState::Unsupported, .evidence_class = "proxy"};
    return answer;
  }
  auto key = log_key(repo, head.get());
  if (auto kept = key ? kept_logs().find(*key, limit) : std::nullopt) {
    answer.total = kept->total;
    // The kept rows are already this call's own copy, so they can be moved into the answer.
    answer.entries = std::move(kept->newest);
  } else if (auto reach = key ? reach_from_graph(repo, key->store, *git_reference_target(head.get()), limit)
                              : std::nullopt) {
    answer.total = reach->count;
    // The graph route gives only commit ids, in order. Author, message and the rest need the
    // commit object, so the rows of this page, and no others, are loaded here.
    for (const auto& raw : reach->newest) {
      git_oid oid;
      git_oid_fromraw(&oid, raw.data());
      auto commit = TRY(lookup_commit(repo, &oid));
      answer.entries.push_back(git_utils::commit_to_entry(commit.get()));
    }
    // Moving the key is the last use of it on this route; the store path had to be read from it
    // earlier.
    kept_logs().keep(std::move(*key), answer.total, answer.entries);
  } else {
    // One walk gives both the count and the newest entries.
    auto walk = TRY(new_walk(repo, GIT_SORT_TIME));
    TRY(checked(git_revwalk_push_head(walk.get())));
    git_oid oid;
    while (true) {
      int rc = git_revwalk_next(&oid, walk.get());
      if (rc == GIT_ITEROVER) break;
      TRY(checked(rc));
      ++answer.total;
      // Past the limit the loop goes on only to count. Ids are enough for that, so no commit
      // object is loaded for the rest of the history.
      if (answer.entries.size() < limit) {
        auto commit = TRY(lookup_commit(repo, &oid));
        answer.entries.push_back(git_utils::commit_to_entry(commit.get()));
      }
    }
    if (key) kept_logs().keep(std::move(*key), answer.total, answer.entries);
  }
  git_utils::Ref upstream;
  // A detached HEAD is not a branch and has no upstream, so the answer then keeps its ahead and
  // behind fields as they started.
  if (head && git_reference_is_branch(head.get())) {
    const char* name = git_reference_shorthand(head.get());
    git_reference* branch_raw = nullptr;
    if (name && git_branch_lookup(&branch_raw, repo, name, GIT_BRANCH_LOCAL) == 0) {
      git_utils::Ref branch(branch_raw);
      upstream = git_utils::branch_upstream(repo, name);
    }
  }
  if (upstream) {
    const char* shorthand = git_reference_shorthand(upstream.get());
    const char* full = git_reference_name(upstream.get());
    // The short name is used if it is valid UTF-8. Otherwise the full reference name is repaired
    // into valid UTF-8, because the answer is sent as JSON text.
    if (shorthand && unicode::is_valid_utf8(shorthand)) {
      answer.upstream = shorthand;
    } else if (full) {
      answer.upstream = unicode::to_valid_utf8(full);
    }
    // Both ids point into the reference handles, so head and upstream must stay alive until the
    // walks below are done.
    const git_oid* local = git_reference_target(head.get());
    const git_oid* remote = git_reference_target(upstream.get());
    // Level with its upstream (the usual case) there is nothing to walk.
    if (local && remote && !git_oid_equal(local, remote)) {
      std::size_t ahead = 0, behind = 0;
      // These are complete counts, while the two lists below stop at the limit. With 60 commits
      // ahead and a limit of 40, ahead is 60 and ahead_entries holds 40 rows.
      TRY(checked(git_graph_ahead_behind(&ahead, &behind, repo, local, remote)));
      answer.ahead = ahead;
      answer.behind = behind;
      // Each side needs its own walk, pushing one tip and hiding the other. If local adds A then B
      // to the common base and remote adds C, the first walk lists A and B and the second lists C;
      // shared history appears in neither.
      auto ahead_walk = TRY(new_walk(repo, GIT_SORT_TIME));
      TRY(checked(git_revwalk_push(ahead_walk.get(), local)));
      TRY(checked(git_revwalk_hide(ahead_walk.get(), remote)));
      answer.ahead_entries = TRY(walk_entries(repo, ahead_walk.get(), limit));
      auto behind_walk = TRY(new_walk(repo, GIT_SORT_TIME));
      TRY(checked(git_revwalk_push(behind_walk.get(), remote)));
      TRY(checked(git_revwalk_hide(behind_walk.get(), local)));
      answer.behind_entries = TRY(walk_entries(repo, behind_walk.get(), limit));
    }
  }
  // Compares the full count with the rows returned: 1000 commits with 40 rows is partial, 30
  // commits with 30 rows is not. The ahead and behind lists play no part in this or in the item
  // count and size below.
  bool partial = answer.total > answer.entries.size();
  answer.payload_budget = backend_budget::PayloadBudgetMetadata{
      .command = "get_git_log",
      .surface_id = "git-history-log",
      .item_count = answer.entries.size(),
      .estimated_bytes = types::to_answer_form(std::span<const types::GitLogEntry>(answer.entries)).size(),
      .partial = partial,
      .truncated = partial,
      .cache_state = backend_budget::ScanCacheState::Unsupported,
      .evidence_class = "proxy"};
  return answer;
}

namespace {

// Hands `visit` every reference of the repository that reads (one that does
// not is passed over) and answers the first failure `visit` answers.
template <class Visit>
Status for_each_reference(git_repository* repository, Visit visit) {
  git_reference_iterator* raw = nullptr;
  if (git_reference_iterator_new(&raw, repository) != 0) return {};
  git_utils::RefIterator iterator(raw);
  git_reference* ref_raw = nullptr;
  while (true) {
    int rc = git_reference_next(&ref_raw, iterator.get());
    if (rc == GIT_ITEROVER) return {};
    if (rc != 0) continue;
    // The handle frees the reference at the end of each round, so `visit` must copy what it wants
    // to keep.
    git_utils::Ref ref(ref_raw);
    TRY(visit(ref.get()));
  }
}

}  // namespace

// Maps a commit id as text to the sorted labels of the references pointing at it, for label_commit
// to look up by row.
std::unordered_map<std::string, std::vector<std::string>> collect_commit_refs_map(git_repository* repository) {
  std::unordered_map<std::string, std::vector<std::string>> map;
  (void)for_each_reference(repository, [&](git_reference* ref) -> Status {
    const git_oid* target = git_reference_target(ref);
    // A symbolic reference, such as refs/remotes/origin/HEAD, has no direct target. Skipping it
    // avoids a second label for a commit that the branch behind it already labels.
    if (!target) return {};
    const char* shorthand = git_reference_shorthand(ref);
    std::string label = shorthand ? shorthand : git_reference_name(ref);
    if (!label.empty()) map[git_utils::oid_text(target)].push_back(std::move(label));
    return {};
  });
  for (auto& [_, labels] : map) {
    // Two references can share a short name: refs/heads/v1 and refs/tags/v1 may both give "v1".
    // Sorting comes first because std::unique removes only equal neighbours, and it also makes the
    // order independent of the iterator.
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  }
  return map;
}

// Cuts one page out of a complete list. With 250 commits and a limit of 100, offset 100 gives 100
// rows with more to come, and offset 200 gives the last 50 with none. An offset at or past the end
// gives an empty page that still carries the total.
HistoryPage paginate_history_commits(std::vector<types::GitHistoryCommit> commits, std::uint64_t offset,
                                     std::uint64_t limit) {
  HistoryPage page;
  page.total = commits.size();
  if (offset < commits.size()) {
    auto first = commits.begin() + static_cast<std::ptrdiff_t>(offset);
    auto count = std::min<std::uint64_t>(limit, commits.size() - offset);
    page.commits.assign(std::make_move_iterator(first),
                        std::make_move_iterator(first + static_cast<std::ptrdiff_t>(count)));
  }
  // The sum is capped at the largest value instead of wrapping, since a wrapped, small end would
  // compare below the total and claim more rows.
  std::uint64_t end = offset > std::numeric_limits<std::uint64_t>::max() - page.commits.size()
                          ? std::numeric_limits<std::uint64_t>::max()
                          : offset + page.commits.size();
  page.has_more = end < page.total;
  return page;
}

namespace {

void label_commit(types::GitHistoryCommit& row,
                  const std::unordered_map<std::string, std::vector<std::string>>& refs) {
  if (auto it = refs.find(row.sha); it != refs.end()) row.refs = it->second;
}

// Pushes the history's starting points; "Branch or ref not found: B".
Status push_history_start(git_repository* repository, git_revwalk* walk, const std::optional<std::string>& branch) {
  // Without a branch the history starts at HEAD; a blank name arrives here as no branch, since the
  // caller trims it first.
  if (!branch) return checked(git_revwalk_push_head(walk));
  std::string lower = unicode::to_lower(*branch);
  if (lower == "*" || lower == "all") {
    bool heads = git_revwalk_push_glob(walk, "refs/heads/*") == 0;
    bool remotes = git_revwalk_push_glob(walk, "refs/remotes/*") == 0;
    // HEAD is the fallback only when both patterns fail; one that succeeds is enough to go on.
    if (!heads && !remotes) return checked(git_revwalk_push_head(walk));
    return {};
  }
  // Local branches win over remote-tracking ones. "main" is found under refs/heads/, while
  // "origin/main" usually misses there and is found under refs/remotes/. A reference that does not
  // peel to a commit is passed over and the next prefix is tried.
  for (const char* prefix : {"refs/heads/", "refs/remotes/"}) {
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repository, (std::string(prefix) + *branch).c_str()) == 0) {
      git_utils::Ref ref(raw);
      git_object* peeled = nullptr;
      if (git_reference_peel(&peeled, ref.get(), GIT_OBJECT_COMMIT) == 0) {
        git_utils::GitObject object(peeled);
        return checked(git_revwalk_push(walk, git_object_id(object.get())));
      }
    }
  }
  git_object* raw = nullptr;
  // Whatever is not a branch name goes through git's revision syntax, which covers tags, hashes
  // and forms such as HEAD~3.
  if (git_revparse_single(&raw, repository, branch->c_str()) != 0) {
    return Err("Branch or ref not found: " + *branch);
  }
  git_utils::GitObject object(raw);
  return checked(git_revwalk_push(walk, git_object_id(object.get())));
}

}  // namespace

namespace {

// A commit must pass every filter given. `query` and `author` must already be trimmed and
// lowercased, as read_commit_history does, because only the commit's side is lowercased here. The
// dates come first, as they need no text conversion.
bool history_commit_matches(const git_commit* commit, const HistoryQuery& q, const std::optional<std::string>& query,
                            const std::optional<std::string>& author) {
  std::int64_t time = git_commit_time(commit);
  // Both bounds are inclusive: a commit whose time equals date_from or date_to stays in.
  if (q.date_from && time < *q.date_from) return false;
  if (q.date_to && time > *q.date_to) return false;
  if (query) {
    auto row = git_utils::commit_to_history(commit);
    if (unicode::to_lower(row.sha).find(*query) == std::string::npos &&
        unicode::to_lower(row.summary).find(*query) == std::string::npos &&
        unicode::to_lower(row.message).find(*query) == std::string::npos) {
      return false;
    }
  }
  if (author) {
    const git_signature* signature = git_commit_author(commit);
    // A name or email that is absent or not valid UTF-8 counts as empty, so such a commit can
    // still match through the other part.
    std::string name = signature && signature->name && unicode::is_valid_utf8(signature->name) ? signature->name : "";
    std::string email =
        signature && signature->email && unicode::is_valid_utf8(signature->email) ? signature->email : "";
    // Name and email are joined by one space before the search, so a filter may match either one
    // or run from the end of the name into the email.
    if ((unicode::to_lower(name) + " " + unicode::to_lower(email)).find(*author) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

// Walks the whole selected history to collect matching ids, then builds rows for the requested
// page only. The complete walk is needed for the total, which is returned with each page.
Result<types::GitHistoryResponse> read_commit_history(const std::string& root, const HistoryQuery& q) {
  auto repository = TRY(open_repository_at_root(root));
  git_repository* repo = repository.get();
  auto walk = TRY(new_walk(repo, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME));
  auto branch = trim_optional(q.branch);
  TRY(push_history_start(repo, walk.get(), branch));
  auto query = trim_lowercase(q.query);
  auto author = trim_lowercase(q.author);
  auto snapshot = trim_optional(q.snapshot_id);
  std::uint64_t offset = q.offset.value_or(0);
  // The limit is forced into 1 to 500: 0 becomes 1, 1000 becomes 500, and a missing value means
  // 100. The value actually used is sent back in the answer.
  std::uint64_t limit = std::clamp<std::uint64_t>(q.limit.value_or(100), 1, 500);
  git_oid head_oid;
  std::string head = git_reference_name_to_id(&head_oid, repo, "HEAD") == 0 ? git_utils::oid_text(&head_oid)
                                                                             : std::string("detached");
  // Ties pages to one view of the history. A search for "fix" without other settings gives the
  // HEAD id followed by ":HEAD:fix::0:0". Offset and limit are left out on purpose of paging: all
  // pages of one search must share the id.
  std::string snapshot_id = fmt::format("{}:{}:{}:{}:{}:{}", head, branch.value_or("HEAD"), query.value_or(""),
                                        author.value_or(""), q.date_from.value_or(0), q.date_to.value_or(0));
  // If HEAD or a filter has changed since the caller's first page, its offset would point into
  // another list, which could repeat or skip commits. A request without an id skips this check.
  if (snapshot && *snapshot != snapshot_id) return Err("History snapshot expired. Please refresh commits.");
  // Without filters no commit needs reading to be counted: only the page's
  // commits are loaded.
  bool filtered = q.date_from || q.date_to || query || author;
  std::vector<git_oid> matched;
  git_oid oid;
  while (true) {
    int rc = git_revwalk_next(&oid, walk.get());
    if (rc == GIT_ITEROVER) break;
    TRY(checked(rc));
    if (filtered) {
      auto commit = TRY(lookup_commit(repo, &oid));
      if (!history_commit_matches(commit.get(), q, query, author)) continue;
    }
    // Only the id is kept, so a long history costs a few bytes per commit here instead of a full
    // row.
    matched.push_back(oid);
  }
  std::uint64_t total = matched.size();
  std::vector<types::GitHistoryCommit> rows;
  // An offset past the end skips the reference map too, which has to read every reference in the
  // repository.
  if (offset < total) {
    auto refs = collect_commit_refs_map(repo);
    // Taking the minimum with what remains before adding keeps the end at or below the total, so
    // the sum cannot overflow even for a very large offset.
    auto end = offset + std::min<std::uint64_t>(limit, total - offset);
    for (std::uint64_t i = offset; i < end; ++i) {
      auto commit = TRY(lookup_commit(repo, &matched[i]));
      auto row = git_utils::commit_to_history(commit.get());
      label_commit(row, refs);
      rows.push_back(std::move(row));
    }
  }
  // paginate_history_commits' rule, with only the page's rows built.
  HistoryPage page{.commits = std::move(rows), .total = total};
  page.has_more = offset < total && offset + page.commits.size() < total;
  return types::GitHistoryResponse{.snapshot_id = std::move(snapshot_id),
                                   .total = page.total,
                                   .offset = offset,
                                   .limit = limit,
                                   .has_more = page.has_more,
                                   .commits = std::move(page.commits)};
}

namespace {

// Hides from the walk every commit reachable from a remote-tracking branch
// of `remote` (refs/remotes/<remote>/…, its symbolic HEAD resolved). The
// name is compared as text, not as a pattern: a remote's name may hold
// characters a reference glob reads.
Status hide_remote_tracking(git_repository* repository, git_revwalk* walk, const std::string& remote) {
  // The closing slash keeps remotes with a common beginning apart: the prefix for "up" does not
  // match references of "upstream".
  const std::string prefix = "refs/remotes/" + remote + "/";
  return for_each_reference(repository, [&](git_reference* ref) -> Status {
    if (!std::string_view(git_reference_name(ref)).starts_with(prefix)) return {};
    git_object* peeled = nullptr;
    // A reference that does not lead to a commit has no history to hide, so it is skipped instead
    // of failing the preview.
    if (git_reference_peel(&peeled, ref, GIT_OBJECT_COMMIT) != 0) return {};
    git_utils::GitObject object(peeled);
    return checked(git_revwalk_hide(walk, git_object_id(object.get())));
  });
}

}  // namespace

// Lists the commits reachable from HEAD that the target does not have, judged by the
// remote-tracking references stored locally. The remote itself is not contacted, so the result is
// as current as the last fetch or push. Both arguments are checked before the repository is
// opened.
Result<types::GitPushPreviewResponse> read_push_preview(const std::string& root, const std::string& remote_arg,
                                                        const std::string& branch_arg,
                                                        std::optional<std::uint32_t> limit_arg) {
  std::string remote(unicode::trim(remote_arg));
  if (remote.empty()) return Err("Remote is required for push preview.");
  // Accepts the branch in several spellings: for remote "origin", both "origin/main" and
  // "refs/remotes/origin/main" become "main". target_ref below puts the prefix back exactly once.
  std::string target = normalize_remote_target_branch(remote, branch_arg);
  if (target.empty()) return Err("Target branch is required for push preview.");
  auto repository = TRY(open_repository_at_root(root));
  git_repository* repo = repository.get();
  git_oid head_oid;
  if (git_reference_name_to_id(&head_oid, repo, "HEAD") != 0) return Err("HEAD does not point to a commit.");
  // There is no local branch name with a detached HEAD; the preview still works and shows "HEAD"
  // as its source.
  auto source = TRY(current_local_branch(root));
  types::GitPushPreviewResponse answer{.source_branch = source.value_or("HEAD"),
                                       .target_remote = remote,
                                       .target_branch = target,
                                       .target_ref = "refs/remotes/" + remote + "/" + target};
  git_oid target_oid;
  // A missing tracking reference is a normal case, not an error; it selects the other way of
  // hiding commits below.
  answer.target_found = git_reference_name_to_id(&target_oid, repo, answer.target_ref.c_str()) == 0;
  auto refs = collect_commit_refs_map(repo);
  std::uint64_t limit = std::clamp<std::uint64_t>(limit_arg.value_or(120), 1, 500);
  auto walk = TRY(new_walk(repo, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME));
  TRY(checked(git_revwalk_push(walk.get(), &head_oid)));
  if (answer.target_found) {
    TRY(checked(git_revwalk_hide(walk.get(), &target_oid)));
  } else {
    // A branch the remote does not have yet: the push sends only what none of
    // the remote's branches holds, so those commits are not listed either.
    TRY(hide_remote_tracking(repo, walk.get(), remote));
  }
  git_oid oid;
  while (true) {
    int rc = git_revwalk_next(&oid, walk.get());
    if (rc == GIT_ITEROVER) break;
    TRY(checked(rc));
    // The test comes after the next id was read, so has_more is set only if one more commit
    // exists. With a limit of 120, exactly 120 commits end the walk with has_more unset, and the
    // 121st sets it.
    if (answer.commits.size() >= limit) {
      answer.has_more = true;
      break;
    }
    auto commit = TRY(lookup_commit(repo, &oid));
    auto row = git_utils::commit_to_history(commit.get());
    label_commit(row, refs);
    answer.commits.push_back(std::move(row));
  }
  return answer;
}

// Resolves any revision text to the full id of a commit. Text that names nothing and text that
// names something else, such as a tree, give different errors.
Result<std::string> resolve_commit_ref(const std::string& root, const std::string& target_arg) {
  std::string target(unicode::trim(target_arg));
  if (target.empty()) return Err("Commit target cannot be empty.");
  auto repository = TRY(open_repository_at_root(root));
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repository.get(), target.c_str()) != 0) {
    return Err("Commit or ref not found: " + target);
  }
  git_utils::GitObject object(raw);
  git_object* peeled_raw = nullptr;
  // Peeling follows an annotated tag to the commit it marks; without it the tag object's own id
  // would be returned.
  if (git_object_peel(&peeled_raw, object.get(), GIT_OBJECT_COMMIT) != 0) {
    return Err("Target does not resolve to a commit: " + target);
  }
  git_utils::GitObject peeled(peeled_raw);
  return git_utils::oid_text(git_object_id(peeled.get()));
}

// Removes the login part of a URL for display. Under http and https everything before the "@"
// goes, since a token may stand in the user's place; under other schemes "git:secret@" becomes
// "git@".
std::string strip_url_credentials(std::string_view url) {
  auto scheme_end = url.find("://");
  // Text without a scheme, such as a local path or the short host:path form, is returned
  // unchanged.
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::string scheme = unicode::to_lower(url.substr(0, scheme_end));
  auto authority_start = scheme_end + 3;
  // The authority ends at the first slash, question mark or hash, so an "@" later in the path or
  // query is not mistaken for the end of a login.
  auto authority_end = url.find_first_of("/?#", authority_start);
  std::string_view authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                               ? std::string_view::npos
                                                               : authority_end - authority_start);
  // The last "@" is the divider, because a password may itself hold an unescaped one; splitting at
  // the first would leave the rest of the password in the result.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string_view user_info = authority.substr(0, at);
  std::string kept;
  if (scheme != "http" && scheme != "https") {
    // ssh and the like: the user name says who logs in; only a password goes.
    auto colon = user_info.find(':');
    // Without a colon the search gives npos and substr keeps the whole user name.
    kept = std::string(user_info.substr(0, colon)) + "@";
  }
  return std::string(url.substr(0, authority_start)) + kept + std::string(url.substr(authority_start + at + 1));
}

// Prefers "origin", then the first remote whose name is valid UTF-8. Having no usable remote or
// URL is an empty value, not an error; only failing to open the repository is one.
Result<std::optional<std::string>> read_remote_url(const std::string& root) {
  auto repository = TRY(open_repository_at_root(root));
  auto names = git_utils::remote_names(repository.get());
  std::string chosen;
  if (std::find(names.begin(), names.end(), "origin") != names.end()) {
    chosen = "origin";
  } else {
    for (const auto& name : names) {
      if (unicode::is_valid_utf8(name)) {
        chosen = name;
        break;
      }
    }
  }
  if (chosen.empty()) return std::optional<std::string>();
  auto url = git_utils::remote_url(repository.get(), chosen);
  if (!url || !unicode::is_valid_utf8(*url)) return std::optional<std::string>();
  return std::optional<std::string>(strip_url_credentials(*url));
}

}  // namespace tolvex::git
