// One file's complete diff against HEAD, with the whole file as context.

#include <git2.h>

#include <algorithm>

#include "core/env.h"
#include "core/process.h"
#include "core/unicode.h"
#include "git/mod.h"
#include "git/read_guard.h"
#include "git/reads.h"
#include "git/worktree_files.h"
#include "git_utils/diff_text.h"
#include "git_utils/handles.h"
#include "git_utils/rule_files.h"
#include "utils/git_path.h"

namespace tolvex::git {

namespace {

// The patch of an untracked file that libgit2 calls ignored (itself or a
// folder above it) where git's rules re-include it; "" for any other file.
std::string reincluded_file_diff(git_repository* repository, const std::string& root, const std::string& path) {
  git_index* index_raw = nullptr;
  if (git_repository_index(&index_raw, repository) != 0) return {};
  git_utils::Index index(index_raw);
  if (path.empty() || git_index_get_bypath(index.get(), path.c_str(), 0)) return {};
  // The entry a status list would give: the outermost folder libgit2 ignores,
  // else the file.
  std::string entry = path;
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash + 1);
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repository, folder.c_str()) == 0 && ignored) {
      entry = std::move(folder);
      break;
    }
  }
  auto files = ReincludedFiles(root).files_of(entry);
  if (std::find(files.begin(), files.end(), path) == files.end()) return {};
  auto patch = untracked_file_patch(root, path);
  if (!patch) return {};
  auto text = git_utils::diff_patch_to_string(patch->get());
  return text ? std::move(*text) : std::string();
}

// libgit2's answer when `git diff` gives nothing: untracked files and
// repositories without commits.
Result<std::string> full_diff_fallback(const std::string& root, const std::string& path) {
  auto repository = TRY(open_repository_at_root(root));
  TRY(git_utils::refuse_unreadable_rule_files(repository.get()));
  auto tree = git_utils::head_tree(repository.get());
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  std::string spec = path;
  char* specs[] = {spec.data()};
  options.pathspec = {specs, 1};
  options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
  options.context_lines = 200000;
  options.interhunk_lines = 200000;
  git_diff* raw = nullptr;
  int rc = git_diff_tree_to_workdir_with_index(&raw, repository.get(), tree.get(), &options);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::Diff diff(raw);
  std::size_t count = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < count; ++i) {
    // git has answered for a conflicted file already; libgit2 has no side of
    // the index to diff it against.
    if (git_diff_get_delta(diff.get(), i)->status == GIT_DELTA_CONFLICTED) continue;
    git_patch* patch_raw = nullptr;
    if (git_patch_from_diff(&patch_raw, diff.get(), i) != 0 || !patch_raw) continue;
    git_utils::Patch patch(patch_raw);
    auto text = git_utils::diff_patch_to_string(patch.get());
    if (text && !unicode::trim(*text).empty()) return std::move(*text);
  }
  return reincluded_file_diff(repository.get(), root, path);
}

// Whether HEAD's version of the file is a blob this repository does not hold
// (a partial clone's): git would fetch it, libgit2 would answer nothing.
bool head_blob_missing(const std::string& root, const std::string& path) {
  auto repository = open_repository_at_root(root);
  if (!repository) return false;
  auto tree = git_utils::head_tree(repository->get());
  if (!tree || path.empty()) return false;
  git_tree_entry* raw = nullptr;
  if (git_tree_entry_bypath(&raw, tree.get(), path.c_str()) != 0) return false;
  git_utils::TreeEntry entry(raw);
  if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return false;
  git_odb* odb = nullptr;
  if (git_repository_odb(&odb, repository->get()) != 0) return false;
  bool missing = git_odb_exists(odb, git_tree_entry_id(entry.get())) == 0;
  git_odb_free(odb);
  return missing;
}

}  // namespace

Result<std::string> read_file_full_diff(const std::string& root, const std::string& raw_path) {
  std::string path = utils::normalize_git_path(raw_path);
  auto program = utils::resolve_git_binary();
  if (!program) return Err("Failed to run git: " + program.error());
  env::EnvMap environment = env::snapshot();
  environment["PATH"] = utils::git_env_path();
  process::RunOptions options;
  options.argv = {program->string(), "diff"};
  options.argv.insert(options.argv.end(), kReadDiffFlags.begin(), kReadDiffFlags.end());
  options.argv.insert(options.argv.end(), {"HEAD", "--unified=999999", "--", path});
  options.env = std::move(environment);
  options.cwd = root;
  options.new_session = true;
  auto guarded = TRY(guard_repository_read(options));
  if (guarded.partial_clone && head_blob_missing(root, path)) return Err(std::string(kPartialCloneMissingText));
  // The runner's deadline here too, so a stuck child never holds the command.
  auto output = process::run(std::move(options), core::Deadline::after(kGitCommandTimeout.get()));
  if (!output && output.error().kind() != ErrorKind::TimedOut) return Err("Failed to run git: " + output.error());
  if (output && output->status.success()) {
    TRY(process::refuse_cut_output(*output, "The diff"));
    std::string text = unicode::to_valid_utf8(output->stdout_text);
    if (!unicode::trim(text).empty()) return text;
  }
  // libgit2 skips a patch whose blob is missing: an empty answer would say
  // the file has no change.
  if (output && !output->status.success() && guarded.partial_clone &&
      partial_clone_lacks_objects(program->string(), root, {"HEAD"}))
    return Err(std::string(kPartialCloneMissingText));
  return full_diff_fallback(root, path);
}

}  // namespace tolvex::git
