/*
 * Sets up libgit2, finds and opens repositories, and answers the basic questions about revisions,
 * branches and missing objects. Opening runs in a fixed order: the files libgit2 would read are
 * judged first, then the repository is opened, then its index, commit graph and work tree are
 * dealt with before the handle is handed out. The lookups below take that open handle and keep no
 * state of their own. Failures that a user should read become error text built from libgit2's last
 * error, while the yes-or-no questions turn a failure into false.
 */
#include "git_utils/repository.h"

#include <git2.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <system_error>

#include "core/unicode.h"
#include "git_utils/handles.h"
#include "git_utils/own_repository.h"
#include "git_utils/repository_files.h"
#include "ignore_walk/walker.h"

namespace tolvex::git_utils {

// The deleters are defined here because repository.h only forward-declares the libgit2 types,
// which spares its includers git2.h.
void RepositoryFree::operator()(git_repository* repository) const { git_repository_free(repository); }
void ObjectFree::operator()(git_object* object) const { git_object_free(object); }
void ReferenceFree::operator()(git_reference* reference) const { git_reference_free(reference); }

void ensure_libgit2() {
  static std::once_flag once;
  // Threads that arrive during the first call wait here until both the initialisation and the
  // option below are done.
  std::call_once(once, [] {
    git_libgit2_init();
    // Objects are read as git reads them, without hashing each one again on
    // the way: the readers only read, and the check doubled a history walk.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
  });
}

namespace {

// libgit2's error classes in the order of its enumeration (GIT_ERROR_NONE = 0).
constexpr std::array<std::string_view, 36> kErrorClassNames = {
    "None",     "NoMemory",   "Os",        "Invalid",    "Reference", "Zlib",       "Repository", "Config",
    "Regex",    "Odb",        "Index",     "Object",     "Net",       "Tag",        "Tree",       "Indexer",
    "Ssl",      "Submodule",  "Thread",    "Stash",      "Checkout",  "FetchHead",  "Merge",      "Ssh",
    "Filter",   "Revert",     "Callback",  "CherryPick", "Describe",  "Rebase",     "Filesystem", "Patch",
    "Worktree", "Sha1",       "Http",      "Internal"};

// GIT_ERROR has no case because libgit2_error_text leaves the code part out for it; a code not
// listed here reads "Unknown" next to its number.
std::string_view error_code_name(int code) {
  switch (code) {
    case GIT_ENOTFOUND: return "NotFound";
    case GIT_EEXISTS: return "Exists";
    case GIT_EAMBIGUOUS: return "Ambiguous";
    case GIT_EBUFS: return "BufSize";
    case GIT_EUSER: return "User";
    case GIT_EBAREREPO: return "BareRepo";
    case GIT_EUNBORNBRANCH: return "UnbornBranch";
    case GIT_EUNMERGED: return "Unmerged";
    case GIT_ENONFASTFORWARD: return "NotFastForward";
    case GIT_EINVALIDSPEC: return "InvalidSpec";
    case GIT_ECONFLICT: return "Conflict";
    case GIT_ELOCKED: return "Locked";
    case GIT_EMODIFIED: return "Modified";
    case GIT_EAUTH: return "Auth";
    case GIT_ECERTIFICATE: return "Certificate";
    case GIT_EAPPLIED: return "Applied";
    case GIT_EPEEL: return "Peel";
    case GIT_EEOF: return "Eof";
    case GIT_EINVALID: return "Invalid";
    case GIT_EUNCOMMITTED: return "Uncommitted";
    case GIT_EDIRECTORY: return "Directory";
    case GIT_EMERGECONFLICT: return "MergeConflict";
    case GIT_PASSTHROUGH: return "PassThrough";
    case GIT_ITEROVER: return "IterOver";
    case GIT_RETRY: return "Retry";
    case GIT_EMISMATCH: return "HashsumMismatch";
    case GIT_EINDEXDIRTY: return "IndexDirty";
    case GIT_EAPPLYFAIL: return "ApplyFail";
    default: return "Unknown";
  }
}

}  // namespace

std::string libgit2_error_text(int code) {
  // libgit2 keeps the last error per thread, so this must run on the thread of the failed call and
  // before another libgit2 call can replace it.
  const git_error* error = git_error_last();
  std::string text = error && error->message ? error->message : "an unknown libgit2 error";
  // git's split index (core.splitIndex), which the library does not read.
  if (error && error->klass == GIT_ERROR_INDEX && text == "unsupported mandatory extension: 'link'")
    return std::string(kSplitIndexUnread);
  // Class 0 means no class and adds nothing. A missing reference, class 4 with code -3, ends in ";
  // class=Reference (4); code=NotFound (-3)". A class beyond the table still shows its number.
  if (error && error->klass > 0) {
    auto klass = static_cast<std::size_t>(error->klass);
    std::string_view name = klass < kErrorClassNames.size() ? kErrorClassNames[klass] : "Unknown";
    text += fmt::format("; class={} ({})", name, error->klass);
  }
  if (code != GIT_ERROR) text += fmt::format("; code={} ({})", error_code_name(code), code);
  return text;
}

Result<std::string> resolve_git_root(const types::WorkspaceEntry& entry) {
  auto setting = unicode::trimmed_or_none(entry.settings.git_root);
  // Without a setting the workspace path is returned as it stands, with no check that it exists.
  if (!setting) return entry.path;
  std::filesystem::path candidate(*setting);
  if (!candidate.is_absolute()) candidate = std::filesystem::path(entry.path) / candidate;
  std::error_code ec;
  // An error while looking, such as a denied permission, also counts as not found. The message
  // quotes the trimmed setting, not the joined path.
  if (!std::filesystem::is_directory(candidate, ec)) return Err("Git root not found: " + *setting);
  // The path is not normalised: "../lib" in workspace "/w/app" gives "/w/app/../lib".
  return candidate.string();
}

bool path_has_git_repository_marker(const std::filesystem::path& folder) {
  std::error_code ec;
  // status follows links, so a `.git` link to a folder or a regular file counts, while a dangling
  // one does not.
  auto status = std::filesystem::status(folder / ".git", ec);
  return !ec && (std::filesystem::is_directory(status) || std::filesystem::is_regular_file(status));
}

// The limit is applied in the order the walk meets repositories and the sort comes after it, so a
// full list holds the first ones found, not the first ones by name.
std::vector<std::string> list_git_roots(const std::filesystem::path& start, std::size_t depth, std::size_t limit) {
  std::vector<std::string> roots;
  std::error_code ec;
  if (!std::filesystem::is_directory(start, ec) || limit == 0) return roots;
  ignore_walk::WalkOptions options{.root = start};
  // A depth of 0 is raised to 1, so the direct children are looked at whatever the caller passes.
  options.max_depth = std::max<std::size_t>(depth, 1);
  options.hidden = true;
  options.follow_links = false;
  options.sources.require_git = true;
  options.keep = [](const ignore_walk::WalkEntry& entry) {
    if (entry.kind != ignore_walk::EntryKind::Directory) return true;
    static constexpr std::array<std::string_view, 5> kPruned = {".git", "dist", "target", "node_modules",
                                                                "release-artifacts"};
    // Names are compared whole and at every level; files pass, since only folders are pruned.
    // Pruning ".git" keeps the walk out of repository internals.
    return std::find(kPruned.begin(), kPruned.end(), entry.name) == kPruned.end();
  };
  // A folder that cannot be read is passed over, so one bad folder does not cost the rest of the
  // list.
  options.on_error = [](std::string_view, int) { return ignore_walk::WalkStep::Continue; };
  std::set<std::string> seen;
  ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& entry) {
    if (entry.kind != ignore_walk::EntryKind::Directory) return ignore_walk::WalkStep::Continue;
    if (!path_has_git_repository_marker(std::filesystem::path(std::string(entry.full)))) {
      return ignore_walk::WalkStep::Continue;
    }
    auto text = unicode::to_valid_utf8(entry.relative);
    std::replace(text.begin(), text.end(), '\\', '/');
    // An empty relative path is the start folder itself. The set guards against two folders whose
    // names become the same text after the conversions above, for example "a\b" and "a/b".
    if (!text.empty() && seen.insert(text).second) roots.push_back(std::move(text));
    // A folder that is a repository is walked on like any other, so repositories nested inside it
    // are listed too, as long as depth and limit allow.
    return roots.size() >= limit ? ignore_walk::WalkStep::Stop : ignore_walk::WalkStep::Continue;
  });
  std::sort(roots.begin(), roots.end());
  return roots;
}

namespace {

// libgit2 maps objects/info/commit-graph on its first walk with a blocking
// open, and checks the whole file: one that is no sound graph is left out of
// its walks, which then read each commit's object as they do without one.
void leave_out_unsound_commit_graph(git_repository* repository) {
  // In a linked worktree the objects lie in the main repository's folder, which commondir names,
  // not in the worktree's own git folder.
  const char* common = git_repository_commondir(repository);
  if (!common || commit_graph_sound(std::filesystem::path(common) / "objects")) return;
  git_odb* odb = nullptr;
  if (git_repository_odb(&odb, repository) != 0) return;
  // Passing null unsets the graph. The repository holds on to the same object database, so the
  // change outlasts the free below, which gives back only the reference taken here.
  git_odb_set_commit_graph(odb, nullptr);
  git_odb_free(odb);
}

}  // namespace

Result<Repository> open_repository_no_search(const std::filesystem::path& root) {
  // Neither a repository above the folder nor another checkout's is read
  // against it.
  TRY(check_own_repository(root));
  ensure_libgit2();
  // libgit2 opens the config, HEAD, refs and the rest blocking, on the way in
  // and on each read.
  TRY(refuse_unreadable_repository_files(root));
  git_repository* raw = nullptr;
  int code = git_repository_open_ext(&raw, root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  if (code < 0) return Err(libgit2_error_text(code));
  // Owned from here on, so that an early return from the index check frees the repository.
  Repository repository(raw);
  // libgit2 opens the index with a plain blocking open and reads it whole.
  TRY(check_index_file(git_repository_path(repository.get())));
  // This has to come before the handle leaves the function, because a caller's first history walk
  // would load the graph.
  leave_out_unsound_commit_graph(repository.get());
  pin_work_tree(repository.get(), root);
  return repository;
}

// A probe that keeps nothing open and gives no reason for a refusal. It does not call
// check_own_repository, so a true answer does not promise that open_repository_no_search accepts
// the folder.
bool opens_as_repository_at(const std::filesystem::path& root) {
  ensure_libgit2();
  if (!refuse_unreadable_repository_files(root)) return false;
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) return false;
  git_repository_free(raw);
  return true;
}

bool is_partial_clone(git_repository* repository) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repository) != 0) return false;
  std::unique_ptr<git_config, void (*)(git_config*)> config(raw, git_config_free);
  git_buf value = GIT_BUF_INIT;
  // The presence of the key decides, whatever its value; the buffer is filled only to be disposed
  // of. Names are spelled in lower case here because libgit2 normalises section and variable names
  // that way.
  if (git_config_get_string_buf(&value, config.get(), "extensions.partialclone") == 0) {
    git_buf_dispose(&value);
    return true;
  }
  // Walked by hand: libgit2's regular-expression search leaves pcre2's match
  // data behind on every call.
  git_config_iterator* raw_iterator = nullptr;
  if (git_config_iterator_new(&raw_iterator, config.get()) != 0) return false;
  // Freed before the configuration, as it is declared later. The entries it yields are borrowed
  // from it and must not be freed.
  std::unique_ptr<git_config_iterator, void (*)(git_config_iterator*)> iterator(raw_iterator,
                                                                                git_config_iterator_free);
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, iterator.get()) == 0) {
    std::string_view name(entry->name ? entry->name : "");
    if (!name.starts_with("remote.") || !name.ends_with(".promisor")) continue;
    int on = 0;
    if (entry->value && git_config_parse_bool(&on, entry->value) == 0 && on) return true;
  }
  return false;
}

namespace {

// Only file and link modes are looked up. A submodule's id names a commit of another repository,
// and a zero id means that side is absent or not hashed, so neither says anything about a missing
// blob.
bool blob_missing(git_odb* odb, const git_diff_file& file) {
  const bool blob = file.mode == GIT_FILEMODE_BLOB || file.mode == GIT_FILEMODE_BLOB_EXECUTABLE ||
                    file.mode == GIT_FILEMODE_LINK;
  return blob && !git_oid_is_zero(&file.id) && git_odb_exists(odb, &file.id) == 0;
}

}  // namespace

// Pass new_side_stored as false when the new side is a work-tree file: its id can be the hash of
// contents never written to the object database, which would look missing. Whether the repository
// is a partial clone is not asked here, and an object database that cannot be opened gives false.
bool delta_lacks_blob(git_repository* repository, const git_diff_delta* delta, bool new_side_stored) {
  git_odb* raw = nullptr;
  if (git_repository_odb(&raw, repository) != 0) return false;
  std::unique_ptr<git_odb, void (*)(git_odb*)> odb(raw, git_odb_free);
  return blob_missing(odb.get(), delta->old_file) || (new_side_stored && blob_missing(odb.get(), delta->new_file));
}

bool lacks_object(git_repository* repository, const git_oid* id) {
  git_odb* raw = nullptr;
  if (git_repository_odb(&raw, repository) != 0) return false;
  std::unique_ptr<git_odb, void (*)(git_odb*)> odb(raw, git_odb_free);
  // The existence test comes first, so the configuration is read only for an object that is really
  // absent. In an ordinary clone the answer is false even then.
  return git_odb_exists(odb.get(), id) == 0 && is_partial_clone(repository);
}

Status checkout_branch(git_repository* repository, const std::string& name) {
  ensure_libgit2();
  // The full name keeps a tag of the same name from being resolved instead of the branch.
  const std::string ref = "refs/heads/" + name;
  git_object* target = nullptr;
  int rc = git_revparse_single(&target, repository, (ref + "^{commit}").c_str());
  if (rc != 0) return Err(libgit2_error_text(rc));
  Object commit(target);
  git_object* baseline_tree = nullptr;
  // The result is ignored on purpose of the null case: on an unborn HEAD there is no tree, the
  // baseline stays null and libgit2 falls back to its own default.
  git_revparse_single(&baseline_tree, repository, "HEAD^{tree}");
  Object baseline(baseline_tree);
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  // The cast holds because "^{tree}" yields a tree or fails. The handle above must live until the
  // checkout is done, since the options only borrow it.
  options.baseline = reinterpret_cast<git_tree*>(baseline.get());
  rc = git_checkout_tree(repository, commit.get(), &options);
  if (rc != 0) return Err(libgit2_error_text(rc));
  // HEAD moves only after the files did. A refused checkout thus leaves HEAD on the old branch;
  // moved first, it would make the untouched files look like changes against the new one.
  rc = git_repository_set_head(repository, ref.c_str());
  if (rc != 0) return Err(libgit2_error_text(rc));
  return {};
}

bool is_valid_branch_name(std::string_view branch) {
  // libgit2 reads a C string: "a\0b" would pass as "a".
  if (branch.find('\0') != std::string_view::npos) return false;
  ensure_libgit2();
  std::string name = "refs/heads/" + std::string(branch);
  int valid = 0;
  // The return value says only whether the check ran; the verdict is in `valid`. "feature/x"
  // passes, while "a..b" and an empty name, which leaves a trailing "/", do not.
  return git_reference_name_is_valid(&valid, name.c_str()) == 0 && valid != 0;
}

Result<std::string> resolve_commit_id(git_repository* repository, const std::string& revision) {
  // c_str would end at the NUL, and a shorter revision than the one given would be resolved.
  if (revision.find('\0') != std::string::npos) return Err("Invalid commit reference: " + revision);
  ensure_libgit2();
  git_object* found = nullptr;
  int code = git_revparse_single(&found, repository, revision.c_str());
  if (code < 0) return Err(libgit2_error_text(code));
  // Held before the peel, so a failed peel still frees it. The peeled object is a reference of its
  // own even when the revision already named a commit, so both handles free theirs.
  Object object(found);
  git_object* peeled = nullptr;
  // An annotated tag is followed to its commit; a tree or blob cannot be peeled to one and ends in
  // the error text.
  code = git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT);
  if (code < 0) return Err(libgit2_error_text(code));
  Object commit(peeled);
  // The extra byte is for the closing NUL; without it git_oid_tostr would cut off the last digit
  // of the id.
  std::array<char, GIT_OID_HEXSZ + 1> hex{};
  git_oid_tostr(hex.data(), hex.size(), git_object_id(commit.get()));
  return std::string(hex.data());
}

}  // namespace tolvex::git_utils
