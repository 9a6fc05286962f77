/*
 * Decides whether a path or an open descriptor lies inside a root and outside any `.git` below it.
 * The path checks compare components only, so they rely on canonical input; the descriptor checks
 * first ask /proc for the path of what was really opened. Hard links show no trace in a path, so
 * GitFileIdentities compares device and inode with the multiply linked files it collects from the
 * `.git` folders on the way. open_resolved() joins the path and descriptor checks around one open.
 */
#include "core/path_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/file_io.h"

namespace tolvex::core {

// A pipe or socket yields a name such as "pipe:[123]", which lies under no absolute root and so
// counts as outside.
std::optional<std::filesystem::path> opened_path(int fd) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  return path;
}

PathPlace place_of_resolved(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved) {
  if (!path_starts_with(resolved, canonical_root)) return PathPlace::Outside;
  auto it = resolved.begin();
  // Steps over as many components as the root has, so a `.git` in the root's own path does not
  // count. For root /w and /w/sub/.git/config, the search sees sub, then .git, and answers
  // InGitFolder.
  for (auto r = canonical_root.begin(); r != canonical_root.end() && !r->empty(); ++r) ++it;
  for (; it != resolved.end(); ++it)
    if (*it == ".git") return PathPlace::InGitFolder;
  return PathPlace::Inside;
}

Status require_inside(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                      std::string_view outside, std::string_view in_git) {
  switch (place_of_resolved(canonical_root, resolved)) {
    case PathPlace::Inside: return {};
    case PathPlace::Outside: return Err(std::string(outside));
    case PathPlace::InGitFolder: return Err(std::string(in_git));
  }
  return Err(std::string(outside));
}

Status require_opened_inside(const std::filesystem::path& canonical_root, int fd, std::string_view outside,
                             std::string_view in_git) {
  auto now = opened_path(fd);
  if (!now) return Err(std::string(outside));
  return require_inside(canonical_root, *now, outside, in_git);
}

bool opened_inside(const std::filesystem::path& canonical_root, int fd) {
  auto now = opened_path(fd);
  return now && place_of_resolved(canonical_root, *now) == PathPlace::Inside;
}

Result<UniqueFd> open_resolved(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                               int flags) {
  // EXDEV tells a path that was refused beforehand from the ELOOP of one that changed during the
  // open.
  if (place_of_resolved(canonical_root, resolved) != PathPlace::Inside) return OsErr(EXDEV, os_error_text(EXDEV));
  std::filesystem::path below;
  auto it = resolved.begin();
  for (auto r = canonical_root.begin(); r != canonical_root.end() && !r->empty(); ++r) ++it;
  for (; it != resolved.end(); ++it)
    if (!it->empty()) below /= *it;
  UniqueFd root(::open(canonical_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return Err(last_os_error());
  auto fd = TRY(open_beneath(root.get(), below, flags));
  // Refusing links does not stop a folder from being moved while the open walks through it, so the
  // place is read back from the descriptor.
  if (!opened_inside(canonical_root, fd.get())) return OsErr(ELOOP, os_error_text(ELOOP));
  return fd;
}

namespace {

// Enough for the refs, logs, hooks and config of a large repository; past it
// the walk stops and the folder counts as holding every file.
constexpr std::size_t kMaxGitEntries = 100000;
// Each level of the recursion keeps its folder's descriptor open, so this bounds descriptors as
// well as stack.
constexpr int kMaxGitDepth = 64;

// Collects the files with several links below the folder open at dir_fd;
// false when the bound was reached.
bool collect_linked(int dir_fd, int depth, std::set<std::pair<dev_t, ino_t>>& out, std::size_t& budget) {
  auto names = entry_names_at(dir_fd);
  if (!names) return true;  // nothing to read there
  // A folder holding HEAD is a repository's own (the top one, a submodule's
  // under modules/): its "objects" is the object store.
  const bool repository = std::ranges::find(*names, std::string("HEAD")) != names->end();
  for (const auto& name : *names) {
    // One budget is shared by the whole walk and counts folders too. Running out ends every level
    // at once, and the folder is then marked incomplete.
    if (budget == 0) return false;
    --budget;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      // A file with a single link cannot have a second name elsewhere, so leaving it out loses
      // nothing and keeps the set small.
      if (st.st_nlink > 1) out.emplace(st.st_dev, st.st_ino);
      continue;
    }
    // "objects" is left out only beside a HEAD; a folder of that name elsewhere, such as one under
    // refs/heads, is normally still walked.
    if (!S_ISDIR(st.st_mode) || (repository && name == "objects")) continue;
    if (depth >= kMaxGitDepth) return false;
    // O_NOFOLLOW keeps the walk from following a folder that was swapped for a link since the
    // fstatat.
    UniqueFd child(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!child) continue;
    if (!collect_linked(child.get(), depth + 1, out, budget)) return false;
  }
  return true;
}

}  // namespace

GitFileIdentities::GitFileIdentities(std::filesystem::path canonical_root) : root_(std::move(canonical_root)) {}

// The entry is made before the open, so a missing `.git` is remembered too, as complete and empty.
// References stay valid as more folders are added, because map nodes do not move.
const GitFileIdentities::Folder& GitFileIdentities::folder(const std::filesystem::path& git_dir) {
  if (auto it = folders_.find(git_dir); it != folders_.end()) return it->second;
  Folder& made = folders_[git_dir];
  // A `.git` that is a link to a folder is that folder; a `.git` file or
  // nothing at all holds no file here.
  UniqueFd dir(::open(git_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!dir) return made;
  std::size_t budget = kMaxGitEntries;
  made.complete = collect_linked(dir.get(), 0, made.linked, budget);
  return made;
}

bool GitFileIdentities::holds(const std::filesystem::path& resolved, dev_t device, ino_t inode, nlink_t links) {
  if (links <= 1 || !path_starts_with(resolved, root_)) return false;
  // The root's `.git`, then that of each folder between it and the file.
  std::filesystem::path at = root_;
  auto it = resolved.begin();
  for (auto r = root_.begin(); r != root_.end() && !r->empty(); ++r) ++it;
  std::vector<std::filesystem::path> below(it, resolved.end());
  // For root /w and file /w/a/b/f this asks /w/.git, /w/a/.git and /w/a/b/.git, then stops: the
  // last component is the file itself and is never entered. A file directly in the root asks only
  // the root's `.git`.
  for (std::size_t i = 0;; ++i) {
    const Folder& git = folder(at / ".git");
    if (!git.complete || git.linked.contains({device, inode})) return true;
    if (i + 1 >= below.size()) return false;
    if (!below[i].empty()) at /= below[i];
  }
}

namespace {

// Builds a new GitFileIdentities each time, so nothing is remembered between calls. Checking many
// files is cheaper with one instance kept by the caller.
Status refuse_git_file(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                       const struct stat& st, std::string_view in_git) {
  if (!S_ISREG(st.st_mode) || st.st_nlink <= 1) return {};
  GitFileIdentities git(canonical_root);
  if (git.holds(resolved, st.st_dev, st.st_ino, st.st_nlink)) return Err(std::string(in_git));
  return {};
}

}  // namespace

// Takes the identity from the descriptor, so it describes the file that was opened even if the
// name now leads to another; `resolved` only picks which `.git` folders to search.
Status refuse_git_hard_link(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                            int fd, std::string_view in_git) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return refuse_git_file(canonical_root, resolved, st, in_git);
}

Status refuse_git_hard_link_at(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                               std::string_view in_git) {
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return {};
  return refuse_git_file(canonical_root, resolved, st, in_git);
}

// Whole components keep /w/application out of /w/app. The comparison resolves nothing: /w/app/../x
// counts as below /w/app, so callers pass canonical paths. An empty root matches every path.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end == root.end()) return true;
  // A root written with a trailing "/" ends in an empty component.
  return std::next(root_end) == root.end() && root_end->empty();
}

std::filesystem::path user_scope_bound(const std::filesystem::path& scope_home,
                                       const std::filesystem::path& user_home) {
  std::error_code ec;
  // The scope folder may not exist yet, so only its existing part is resolved; the home below must
  // exist.
  auto scope = std::filesystem::weakly_canonical(scope_home, ec);
  if (ec || user_home.empty()) return scope_home;
  auto home = std::filesystem::canonical(user_home, ec);
  // A home of "/" would make the whole file system the bound, so the scope then stays its own
  // bound, returned as given.
  if (ec || home == home.root_path() || !path_starts_with(scope, home)) return scope_home;
  return home;
}

}  // namespace tolvex::core
