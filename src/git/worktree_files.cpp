/*
 * Works out, for paths in a git working tree, which ignored files a negated ignore pattern brings
 * back, and builds patches and diffs for untracked and conflicted files. A path goes in through
 * files_of, which asks listed, which first moves the ignore stack to the path's parent folder. The
 * stack and entered_ are one shared state and must keep the same depth, so neighbouring paths
 * reuse the levels they have in common. The patch and diff functions keep no state and return
 * errors as Result values.
 */
#include "git/worktree_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "core/file_io.h"
#include "git_utils/repository.h"

namespace tolvex::git {

namespace {

// The ignore files git reads for a working tree (no `.ignore`).
ignore_walk::IgnoreSources git_ignore_sources(bool parents) {
  // The stack starts at the root and passes false; a walk that starts in a subfolder passes true,
  // so that ignore files above it still count.
  return ignore_walk::IgnoreSources{.gitignore = true,
                                    .dot_ignore = false,
                                    .git_exclude = true,
                                    .global_excludes = true,
                                    .parents = parents,
                                    .require_git = false};
}

std::string_view parent_of(std::string_view relative) {
  auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash);
}

// Whether `folder` is `parent` or one of the folders above it.
bool holds(std::string_view folder, std::string_view parent) {
  // The slash test keeps "src" from holding "srcs/a", while "src" does hold "src/a".
  return parent == folder || (parent.starts_with(folder) && parent.size() > folder.size() &&
                              parent[folder.size()] == '/');
}

}  // namespace

ReincludedFiles::ReincludedFiles(std::string root)
    : root_(std::move(root)), stack_(root_, git_ignore_sources(false)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// Going from "a/b/x" to "a/c/y" leaves "a/b", keeps "a" and enters "a/c". A path at the root
// leaves every level.
void ReincludedFiles::enter_parents_of(std::string_view relative) {
  std::string_view parent = parent_of(relative);
  while (!entered_.empty() && !holds(entered_.back().relative, parent)) {
    stack_.leave();
    entered_.pop_back();
  }
  // With "a" entered and parent "a/c", start is 2, the first letter of "c". With parent "a" it is
  // also 2, which equals the loop's bound, so nothing is entered twice.
  std::size_t start = entered_.empty() ? 0 : entered_.back().relative.size() + 1;
  while (start < parent.size() + 1 && !parent.empty()) {
    auto slash = parent.find('/', start);
    std::string_view folder = parent.substr(0, slash);
    std::string_view name = folder.substr(start);
    bool above = !entered_.empty() && entered_.back().ignored;
    // The folder is matched before it is entered, because its own ignore file speaks for its
    // contents and not for itself.
    bool ignored = above || stack_.match(folder, name, true) == ignore_walk::IgnoreMatch::Ignored;
    // Ignored folders are entered too, so that each later leave pairs with one pop.
    stack_.enter(folder, root_ + "/" + std::string(folder));
    entered_.push_back(Level{std::string(folder), ignored});
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

// A path that no pattern mentions gives false, just as an ignored one does.
bool ReincludedFiles::listed(std::string_view relative, bool is_dir) {
  enter_parents_of(relative);
  // git never looks inside an ignored folder, so nothing there comes back.
  if (!entered_.empty() && entered_.back().ignored) return false;
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  std::string_view name = relative.substr(relative.rfind('/') + 1);
  return stack_.match(relative, name, is_dir) == ignore_walk::IgnoreMatch::Whitelisted;
}

// A trailing slash marks a folder: "build/" is looked up as "build" and then walked.
std::vector<std::string> ReincludedFiles::files_of(std::string_view entry) {
  bool is_dir = entry.ends_with('/');
  std::string path(entry.substr(0, is_dir ? entry.size() - 1 : entry.size()));
  if (path.empty() || !listed(path, is_dir)) return {};
  if (!is_dir) return {path};
  std::vector<std::string> files;
  ignore_walk::WalkOptions options{.root = root_ + "/" + path};
  options.sources = git_ignore_sources(true);
  // A repository inside is its own; git does not list its files.
  options.keep = [](const ignore_walk::WalkEntry& e) { return e.name != ".git"; };
  // An unreadable place is passed over, and the rest is still listed.
  options.on_error = [](std::string_view, int) { return ignore_walk::WalkStep::Continue; };
  ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& e) {
    if (e.kind == ignore_walk::EntryKind::File || e.kind == ignore_walk::EntryKind::Symlink) {
      // Walked paths are relative to the folder, so "out/a.txt" under "build" becomes
      // "build/out/a.txt".
      files.push_back(path + "/" + std::string(e.relative));
    }
    return ignore_walk::WalkStep::Continue;
  });
  std::sort(files.begin(), files.end());
  return files;
}

// The old side is empty, so every line counts as added. The patch's lines point into the content,
// which is why it sits on the heap and is returned with the patch: moving the result leaves its
// bytes in place.
Result<BufferPatch> untracked_file_patch(const std::string& root, const std::string& path) {
  std::string full = root + "/" + path;
  struct stat st {};
  // lstat looks at a link itself, so a link with a missing target still gets a patch.
  if (::lstat(full.c_str(), &st) != 0) return Err(core::last_os_error());
  auto content = std::make_unique<std::string>();
  git_filemode_t mode = GIT_FILEMODE_BLOB;
  if (S_ISLNK(st.st_mode)) {
    // git stores a link as the text of its target.
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    // readlink writes no terminator and returns the bytes written, so a 6-byte target in the
    // 7-byte buffer is cut back to 6.
    auto length = ::readlink(full.c_str(), target.data(), target.size());
    if (length < 0) return Err(core::last_os_error());
    target.resize(static_cast<std::size_t>(length));
    *content = std::move(target);
    mode = GIT_FILEMODE_LINK;
  } else if (S_ISREG(st.st_mode)) {
    *content = TRY(core::read_file_bytes(full));
    if (st.st_mode & S_IXUSR) mode = GIT_FILEMODE_BLOB_EXECUTABLE;
  } else {
    return Err("not a file: " + path);
  }
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  git_patch* raw = nullptr;
  int rc = git_patch_from_buffers(&raw, nullptr, 0, path.c_str(), content->data(), content->size(), path.c_str(),
                                  &options);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::Patch patch(raw);
  // A patch of buffers takes every file as a plain one; the header is printed
  // from this delta, which the patch owns.
  const_cast<git_diff_delta*>(git_patch_get_delta(patch.get()))->new_file.mode = mode;
  return BufferPatch{std::move(content), std::move(patch)};
}

// Compares the tree with the working files directly, so conflict entries in the index play no
// part. A null head_tree counts as an empty tree.
Result<git_utils::Diff> conflict_diff(git_repository* repository, git_tree* head_tree,
                                      const std::vector<std::string>& paths) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  std::vector<std::string> owned = paths;
  std::vector<char*> specs;
  // The specs point into owned, which must stay unchanged until the diff is made.
  for (auto& p : owned) specs.push_back(p.data());
  // Paths are taken literally, so "a[1].txt" is no glob. An empty list sets no filter, and the
  // diff covers the whole tree.
  options.pathspec = {specs.data(), specs.size()};
  // A file that HEAD lacks (deleted by us, added by them) is new to HEAD.
  options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH | GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS |
                   GIT_DIFF_SHOW_UNTRACKED_CONTENT;
  git_diff* raw = nullptr;
  int rc = git_diff_tree_to_workdir(&raw, repository, head_tree, &options);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  return git_utils::Diff(raw);
}

}  // namespace tolvex::git
