// Reads of one commit: its diff file by file and its details.

#include <git2.h>

#include <algorithm>

#include "core/unicode.h"
#include "git/mod.h"
#include "git/reads.h"
#include "git_utils/diff_text.h"
#include "git_utils/handles.h"
#include "git_utils/rule_files.h"
#include "git_utils/repository.h"
#include "utils/git_path.h"

namespace tolvex::git {

// A status with no case of its own, such as a copy, reads as "M". Neither reader below runs
// libgit2's rename detection, so a moved file reaches them as one "D" and one "A".
std::string delta_status_letter(int delta_status) {
  switch (delta_status) {
    case GIT_DELTA_ADDED: return "A";
    case GIT_DELTA_DELETED: return "D";
    case GIT_DELTA_RENAMED: return "R";
    case GIT_DELTA_TYPECHANGE: return "T";
    default: return "M";
  }
}

namespace {

// The handles own objects of the repository they were loaded from, so callers declare the
// repository first and it is freed last.
struct CommitTrees {
  git_utils::Commit commit;
  git_utils::Tree tree;
  git_utils::Tree parent_tree;  // null: the empty tree
};

// Loads what both readers diff: the commit's tree against its first parent's. A root commit keeps
// a null parent_tree, so all its files read as added.
Result<CommitTrees> load_commit_trees(git_repository* repository, const std::string& sha) {
  // The whole text is the id: git_oid_fromstr reads the first 40 digits and
  // would take "<id> " or "<id>junk" for the commit.
  git_oid oid;
  // A text of 41 or more characters goes to the call that takes a length, which refuses it as too
  // long. A short id such as "1a2b3c4" fails in the other call at its terminating null, so
  // abbreviations are not resolved.
  int rc = sha.size() > GIT_OID_HEXSZ ? git_oid_fromstrn(&oid, sha.data(), sha.size()) : git_oid_fromstr(&oid, sha.c_str());
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_commit* commit_raw = nullptr;
  rc = git_commit_lookup(&commit_raw, repository, &oid);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  // Owned from here on, so the early returns below free the commit.
  CommitTrees out{.commit = git_utils::Commit(commit_raw)};
  git_tree* tree_raw = nullptr;
  rc = git_commit_tree(&tree_raw, out.commit.get());
  if (rc != 0) {
    if (git_utils::lacks_object(repository, git_commit_tree_id(out.commit.get())))
      return Err(std::string(git_utils::kPartialCloneMissingText));
    return Err(git_utils::libgit2_error_text(rc));
  }
  out.tree.reset(tree_raw);
  // A merge is compared with its first parent alone; changes seen against the other parents do not
  // show.
  if (git_commit_parentcount(out.commit.get()) > 0) {
    // A parent a partial clone lacks would make every file of the commit
    // read as added.
    if (git_utils::lacks_object(repository, git_commit_parent_id(out.commit.get(), 0)))
      return Err(std::string(git_utils::kPartialCloneMissingText));
    git_commit* parent_raw = nullptr;
    if (git_commit_parent(&parent_raw, out.commit.get(), 0) == 0) {
      git_utils::Commit parent(parent_raw);
      if (git_utils::lacks_object(repository, git_commit_tree_id(parent.get())))
        return Err(std::string(git_utils::kPartialCloneMissingText));
      git_tree* parent_tree = nullptr;
      if (git_commit_tree(&parent_tree, parent.get()) == 0) out.parent_tree.reset(parent_tree);
    }
  }
  return out;
}

// Whether the libgit2 call that just failed with `rc` missed an object, in a
// partial clone.
bool missing_object_failure(git_repository* repository, int rc) {
  // Read before is_partial_clone runs, since another libgit2 call may replace the thread's last
  // error. The class check tells a missing object from other things not found, such as a
  // reference.
  const git_error* error = git_error_last();
  bool missing = rc == GIT_ENOTFOUND && error && error->klass == GIT_ERROR_ODB;
  return missing && git_utils::is_partial_clone(repository);
}

// Whether the file's patch failed for a blob a partial clone lacks.
bool lacks_blob(git_repository* repository, const git_diff_delta* delta) {
  return git_utils::is_partial_clone(repository) && git_utils::delta_lacks_blob(repository, delta, true);
}

// None for a null tree (a root commit's parent), a path the tree lacks, or an entry that is no
// blob here, such as a submodule's commit.
std::optional<std::string> tree_blob_base64(git_repository* repository, git_tree* tree, const char* path) {
  if (!tree || !path) return std::nullopt;
  git_tree_entry* entry_raw = nullptr;
  if (git_tree_entry_bypath(&entry_raw, tree, path) != 0) return std::nullopt;
  git_utils::TreeEntry entry(entry_raw);
  git_blob* blob_raw = nullptr;
  if (git_blob_lookup(&blob_raw, repository, git_tree_entry_id(entry.get())) != 0) return std::nullopt;
  git_utils::Blob blob(blob_raw);
  return blob_to_base64(blob.get());
}

// The result is for display and may differ from the stored bytes, so tree lookups take the delta's
// raw path instead.
std::optional<std::string> side_path(const git_diff_file& file) {
  if (!file.path) return std::nullopt;
  return utils::normalize_git_path(unicode::to_valid_utf8(file.path));
}

}  // namespace

// Files come in the diff's order. One blob missing from a partial clone fails the whole read,
// since a list with a gap would look complete.
Result<std::vector<types::GitCommitDiff>> read_commit_diff(const std::string& root, const std::string& sha,
                                                           const std::optional<std::string>& path,
                                                           std::optional<std::uint32_t> context_lines) {
  auto repository = TRY(open_repository_at_root(root));
  auto trees = TRY(load_commit_trees(repository.get(), sha));
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  std::uint32_t context = std::min<std::uint32_t>(context_lines.value_or(3), 200000);
  options.context_lines = context;
  // Nearby hunks merge when the gap left between their context is no larger than the context
  // itself. With 3, two changes with 9 unchanged lines between them (3 + 3 + 3) share a hunk; with
  // 10 they are apart.
  options.interhunk_lines = context;
  std::string filter;
  char* specs[1] = {nullptr};
  if (auto trimmed = trim_optional(path)) {
    filter = utils::normalize_git_path(*trimmed);
    if (!filter.empty()) {
      // The options point at specs, and specs at filter's buffer, so both must stay in place and
      // unchanged until the diff is made. A filter that normalizes to nothing leaves the pathspec
      // empty, and the whole commit is diffed.
      specs[0] = filter.data();
      options.pathspec = {specs, 1};
    }
  }
  git_diff* raw = nullptr;
  int rc = git_diff_tree_to_tree(&raw, repository.get(), trees.parent_tree.get(), trees.tree.get(), &options);
  if (rc != 0) {
    // Taken first, because the partial clone check may overwrite libgit2's last error.
    auto text = git_utils::libgit2_error_text(rc);
    if (missing_object_failure(repository.get(), rc)) return Err(std::string(git_utils::kPartialCloneMissingText));
    return Err(std::move(text));
  }
  git_utils::Diff diff(raw);
  // Its patches look up the changed paths' attributes in the working tree.
  TRY(git_utils::refuse_unreadable_attribute_files(repository.get(), git_utils::delta_paths(diff.get())));
  std::vector<types::GitCommitDiff> out;
  std::size_t count = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    auto old_path = side_path(delta->old_file);
    auto new_path = side_path(delta->new_file);
    if (!old_path && !new_path) continue;
    types::GitCommitDiff record{.path = new_path ? *new_path : *old_path, .status = delta_status_letter(delta->status)};
    auto old_mime = old_path ? git_utils::image_mime_type(*old_path) : std::nullopt;
    auto new_mime = new_path ? git_utils::image_mime_type(*new_path) : std::nullopt;
    // One image side is enough to skip the text patch: the record carries image data and no diff.
    if (old_mime || new_mime) {
      // An image without its data would read as one too large to show.
      if (lacks_blob(repository.get(), delta)) return Err(std::string(git_utils::kPartialCloneMissingText));
      // The status, not the path, decides which sides are read: libgit2 fills in both paths even
      // for an added or deleted file. An added image therefore has no old data, though its old
      // mime type is set.
      if (old_mime && delta->status != GIT_DELTA_ADDED) {
        record.old_image_data = tree_blob_base64(repository.get(), trees.parent_tree.get(), delta->old_file.path);
      }
      if (delta->status != GIT_DELTA_DELETED && new_mime) {
        record.new_image_data = tree_blob_base64(repository.get(), trees.tree.get(), delta->new_file.path);
      }
      record.old_image_mime = old_mime;
      record.new_image_mime = new_mime;
      record.is_binary = true;
      record.is_image = true;
      out.push_back(std::move(record));
      continue;
    }
    git_patch* patch_raw = nullptr;
    if (git_patch_from_diff(&patch_raw, diff.get(), i) != 0 || !patch_raw) {
      if (lacks_blob(repository.get(), delta)) return Err(std::string(git_utils::kPartialCloneMissingText));
      // Success with a null patch lands here as well: the file has no text to show and is left out
      // of the list.
      continue;
    }
    git_utils::Patch patch(patch_raw);
    auto text = git_utils::diff_patch_to_string(patch.get());
    if (!text || unicode::trim(*text).empty()) continue;
    record.diff = std::move(*text);
    out.push_back(std::move(record));
  }
  return out;
}

namespace {

// Text that is not valid UTF-8 is blanked as a whole, whereas side_path repairs paths, since a
// file still needs a name.
std::string valid_text(const char* text) {
  if (!text || !unicode::is_valid_utf8(text)) return {};
  return text;
}

// Any other letter, such as "T", sorts last. With the stable sort below, a (D), b (M), c (A), d
// (A) become c, d, b, a: files of one status keep the diff's order.
int status_order(std::string_view status) {
  if (status == "A") return 0;
  if (status == "M") return 1;
  if (status == "D") return 2;
  if (status == "R") return 3;
  return 4;
}

}  // namespace

Result<types::GitCommitDetails> read_commit_details(const std::string& root, const std::string& commit_hash,
                                                    std::optional<std::uint32_t> max_diff_lines) {
  auto repository = TRY(open_repository_at_root(root));
  // Blanks around the hash are dropped here; read_commit_diff passes its id on as given, so there
  // "<id> " is refused.
  auto trees = TRY(load_commit_trees(repository.get(), std::string(unicode::trim(commit_hash))));
  git_diff* raw = nullptr;
  // Null options mean libgit2's defaults: three context lines and no path filter.
  int rc = git_diff_tree_to_tree(&raw, repository.get(), trees.parent_tree.get(), trees.tree.get(), nullptr);
  if (rc != 0) {
    auto text = git_utils::libgit2_error_text(rc);
    if (missing_object_failure(repository.get(), rc)) return Err(std::string(git_utils::kPartialCloneMissingText));
    return Err(std::move(text));
  }
  git_utils::Diff diff(raw);
  // Its patches look up the changed paths' attributes in the working tree.
  TRY(git_utils::refuse_unreadable_attribute_files(repository.get(), git_utils::delta_paths(diff.get())));
  // The limit applies to one file's diff, not to the commit. A request for 50 gives 200, 500 stays
  // 500, and none gives 10000.
  std::size_t max_lines = max_diff_lines ? std::max<std::uint32_t>(*max_diff_lines, 200) : 10000;
  types::GitCommitDetails details;
  std::size_t count = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    auto old_path = side_path(delta->old_file);
    auto new_path = side_path(delta->new_file);
    std::string path = new_path ? *new_path : old_path.value_or("");
    if (path.empty()) continue;
    types::GitCommitFileChange file{.path = path, .old_path = old_path, .status = delta_status_letter(delta->status)};
    // Just a mark here: an image still goes through the patch below, and its data is not loaded.
    file.is_image = (old_path && git_utils::image_mime_type(*old_path)) ||
                    (new_path && git_utils::image_mime_type(*new_path));
    git_patch* patch_raw = nullptr;
    if (git_patch_from_diff(&patch_raw, diff.get(), i) == 0 && patch_raw) {
      git_utils::Patch patch(patch_raw);
      std::size_t context = 0, additions = 0, deletions = 0;
      // Counted on the complete patch before the text is cut, so the totals hold for a truncated
      // file too.
      if (git_patch_line_stats(&context, &additions, &deletions, patch.get()) == 0) {
        file.additions = static_cast<std::int64_t>(additions);
        file.deletions = static_cast<std::int64_t>(deletions);
      }
      // A patch that gives no text keeps its file in the list with an empty diff, where
      // read_commit_diff would drop it.
      auto cut = truncate_diff_lines(git_utils::diff_patch_to_string(patch.get()).value_or(""), max_lines);
      file.diff = std::move(cut.text);
      file.line_count = cut.line_count;
      file.truncated = cut.truncated;
    } else if (lacks_blob(repository.get(), delta)) {
      // Not binary: a partial clone lacks its contents.
      return Err(std::string(git_utils::kPartialCloneMissingText));
    } else {
      // Without a patch there are no line counts to add, but the file stays listed.
      file.is_binary = true;
    }
    details.total_additions += file.additions;
    details.total_deletions += file.deletions;
    details.files.push_back(std::move(file));
  }
  std::stable_sort(details.files.begin(), details.files.end(),
                   [](const auto& a, const auto& b) { return status_order(a.status) < status_order(b.status); });
  const git_commit* commit = trees.commit.get();
  details.sha = git_utils::oid_text(git_commit_id(commit));
  // This call takes a non-const commit because libgit2 stores the summary in it on first use.
  details.summary = valid_text(git_commit_summary(trees.commit.get()));
  details.message = valid_text(git_commit_message(commit));
  // Both signatures point into the commit that trees owns, so their fields are copied out before
  // it goes.
  const git_signature* author = git_commit_author(commit);
  const git_signature* committer = git_commit_committer(commit);
  details.author = author ? valid_text(author->name) : "";
  details.author_email = author ? valid_text(author->email) : "";
  details.committer = committer ? valid_text(committer->name) : "";
  details.committer_email = committer ? valid_text(committer->email) : "";
  // Seconds since the epoch; the signature's time zone offset is not kept.
  details.author_time = author ? static_cast<std::int64_t>(author->when.time) : 0;
  details.commit_time = committer ? static_cast<std::int64_t>(committer->when.time) : 0;
  // Lists the parents of a merge in order, though the diff above used the first one. The ids come
  // from the commit, so no parent is loaded.
  for (unsigned i = 0; i < git_commit_parentcount(commit); ++i) {
    details.parents.push_back(git_utils::oid_text(git_commit_parent_id(commit, i)));
  }
  return details;
}

}  // namespace tolvex::git
