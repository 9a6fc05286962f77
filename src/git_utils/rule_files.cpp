#include "git_utils/rule_files.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>

#include <time.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/env.h"
#include "core/fd.h"
#include "core/sync.h"
#include "core/unicode.h"
#include "git_utils/handles.h"
#include "git_utils/repository.h"
#include "git_utils/repository_files.h"
#include "ignore_walk/walker.h"

namespace tolvex::git_utils {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIgnoreName = ".gitignore";
constexpr std::string_view kAttributesName = ".gitattributes";

// A `.git` file holds one line naming the repository folder.
constexpr std::uint64_t kMarkerFileBytes = 64 * 1024;

bool is_rule_name(std::string_view name) { return name == kIgnoreName || name == kAttributesName; }

Status refusal(std::string_view shown, std::string_view problem) {
  return Err("This repository is not read while " + unicode::to_valid_utf8(shown) + " " + std::string(problem) +
             ": ignore and attribute files are read only as regular files of at most " +
             std::to_string(ignore_walk::kMaxIgnoreFileBytes / (1024 * 1024)) +
             " MiB (or links to one). Make it a regular file, or remove it.");
}

// What can hold or grow a read: a pipe, a device other than /dev/null, a file
// over the bound, seen through any links as libgit2 opens it. A folder or
// nothing in its place counts as absent, for git and libgit2 alike.
Status judge_rule_file(const FileJudgement& judged, std::string_view shown) {
  if (judged.kind == FileKind::NotRegular) return refusal(shown, "is not a regular file");
  if (judged.kind == FileKind::TooLarge)
    return refusal(shown, "is larger than " + std::to_string(ignore_walk::kMaxIgnoreFileBytes) + " bytes");
  return {};
}

// A file of the working tree, relative to dir_fd.
Status check_in_tree(int dir_fd, const std::string& name, std::string_view shown) {
  return judge_rule_file(judge_file_at(dir_fd, name.c_str(), ignore_walk::kMaxIgnoreFileBytes), shown);
}

// A file outside the working tree (the repository's, the user's).
Status check_outside(const fs::path& path) {
  if (path.empty()) return {};
  return judge_rule_file(judge_file(path, ignore_walk::kMaxIgnoreFileBytes), path.string());
}

// A path setting of the repository's config (includes and the user's files
// too), or the default in the user's git folder when it is not set.
fs::path configured_path(git_repository* repository, const char* key, const char* default_name) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repository) == 0) {
    GitHandle<git_config, git_config_free> config(raw);
    git_buf value = GIT_BUF_INIT;
    if (git_config_get_path(&value, config.get(), key) == 0) {
      fs::path out(value.ptr ? value.ptr : "");
      git_buf_dispose(&value);
      return out;
    }
    git_error_clear();
  }
  auto xdg = env::get("XDG_CONFIG_HOME");
  fs::path base = xdg && !xdg->empty() ? fs::path(*xdg) : fs::path(env::home_dir()) / ".config";
  return base / "git" / default_name;
}

Status check_repository_files(git_repository* repository, bool ignore_files) {
  const char* common = git_repository_commondir(repository);
  if (common) TRY(check_outside(fs::path(common) / "info" / "attributes"));
  TRY(check_outside(configured_path(repository, "core.attributesfile", "attributes")));
  if (!ignore_files) return {};
  if (common) TRY(check_outside(fs::path(common) / "info" / "exclude"));
  return check_outside(configured_path(repository, "core.excludesfile", "ignore"));
}

std::string trimmed_workdir(git_repository* repository) {
  const char* workdir = git_repository_workdir(repository);
  std::string out = workdir ? workdir : "";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// What a walk that found nothing saw, so that the next check of the same
// tree stats these entries instead of reading every folder again: each
// folder it read or passed over, each ignore and attribute file, and the
// files outside the tree whose rules decided which folders it entered.
// Adding, removing or replacing an entry changes its folder's times, and
// editing a rule file its own; anything changed means a new walk.
struct Stamp {
  std::string path;  // relative to the root; absolute for a file outside it
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};
};

Stamp stamp_at(int dir_fd, std::string path) {
  Stamp out;
  out.path = std::move(path);
  struct stat st {};
  // Files outside the tree are stamped where their links lead, as git reads them.
  bool outside = !out.path.empty() && out.path.front() == '/';
  const char* name = out.path.empty() ? "." : out.path.c_str();
  if (::fstatat(outside ? AT_FDCWD : dir_fd, name, &st, outside ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return out;
  out.present = true;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.mode = st.st_mode;
  out.size = st.st_size;
  out.mtime = st.st_mtim;
  out.ctime = st.st_ctim;
  return out;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_stamp(const Stamp& a, const Stamp& b) {
  if (a.present != b.present) return false;
  return !a.present || (a.dev == b.dev && a.ino == b.ino && a.mode == b.mode && a.size == b.size &&
                        same_time(a.mtime, b.mtime) && same_time(a.ctime, b.ctime));
}

struct CleanTree {
  std::vector<Stamp> stamps;
  std::vector<std::string> linked;  // rule files that are links to a regular file
  struct timespec walked_at {};
};

// A few trees, the last checked kept.
constexpr std::size_t kCleanTreesKept = 16;
core::Synchronized<std::map<std::string, CleanTree>>& clean_trees() {
  static core::Synchronized<std::map<std::string, CleanTree>> trees;
  return trees;
}

// Whether every stamp still holds. A time too close to the walk's start may
// hide a change made in the same tick of the file system's clock: such a
// tree is walked again.
bool still_clean(int root_fd, const CleanTree& tree) {
  for (const Stamp& stamp : tree.stamps) {
    Stamp now = stamp_at(root_fd, stamp.path);
    if (!same_stamp(stamp, now)) return false;
    for (const auto* t : {&now.mtime, &now.ctime})
      if (now.present && t->tv_sec + 1 >= tree.walked_at.tv_sec) return false;
  }
  return true;
}

// Whether the entry is a link that leads to a regular file (or /dev/null).
bool is_readable_link(int dir_fd, const char* name) {
  struct stat own {};
  if (::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(own.st_mode)) return false;
  return judge_file_at(dir_fd, name, ignore_walk::kMaxIgnoreFileBytes).kind == FileKind::Readable;
}

}  // namespace

Status refuse_unreadable_rule_files(git_repository* repository, std::vector<std::string>* linked) {
  ensure_libgit2();
  TRY(check_repository_files(repository, true));
  const std::string root = trimmed_workdir(repository);
  if (root.empty()) return {};
  core::UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return {};
  const char* common = git_repository_commondir(repository);
  const std::string key = root + "\n" + (common ? common : "");
  std::optional<CleanTree> held;
  clean_trees().with([&](auto& trees) {
    if (auto it = trees.find(key); it != trees.end()) held = it->second;
  });
  if (held && still_clean(root_fd.get(), *held)) {
    if (linked) linked->insert(linked->end(), held->linked.begin(), held->linked.end());
    return {};
  }
  CleanTree seen;
  ::clock_gettime(CLOCK_REALTIME, &seen.walked_at);
  auto stamp = [&](std::string path) { seen.stamps.push_back(stamp_at(root_fd.get(), std::move(path))); };
  stamp("");
  const char* git_dir_path = git_repository_path(repository);
  // The config files that name the excludes file, too.
  auto xdg = env::get("XDG_CONFIG_HOME");
  const fs::path user_config =
      (xdg && !xdg->empty() ? fs::path(*xdg) : fs::path(env::home_dir()) / ".config") / "git" / "config";
  for (const fs::path& outside :
       {fs::path(git_dir_path ? git_dir_path : "") / "index", fs::path(common ? common : "") / "info" / "exclude",
        fs::path(common ? common : "") / "config", fs::path(env::home_dir()) / ".gitconfig", user_config,
        configured_path(repository, "core.excludesfile", "ignore"), ignore_walk::global_excludes_path()}) {
    if (outside.is_absolute()) stamp(outside.string());
  }
  // The folders that hold tracked files: libgit2 enters them even where the
  // ignore rules would not.
  std::unordered_set<std::string> tracked;
  std::vector<std::string> gitlinks;
  git_index* index_raw = nullptr;
  // libgit2 opens the index blocking: only a regular one is loaded here.
  struct stat index_st {};
  const char* git_dir = git_repository_path(repository);
  bool index_regular = git_dir && ::lstat((fs::path(git_dir) / "index").c_str(), &index_st) == 0 &&
                       S_ISREG(index_st.st_mode);
  if (index_regular && git_repository_index(&index_raw, repository) == 0) {
    Index index(index_raw);
    std::string_view last_folder;
    for (std::size_t i = 0, n = git_index_entrycount(index.get()); i < n; ++i) {
      const git_index_entry* entry = git_index_get_byindex(index.get(), i);
      if (!entry || !entry->path) continue;
      std::string_view path = entry->path;
      if (entry->mode == GIT_FILEMODE_COMMIT) {
        tracked.emplace(path);
        gitlinks.emplace_back(path);
      }
      auto slash = path.rfind('/');
      if (slash == std::string_view::npos) continue;
      std::string_view folder = path.substr(0, slash);
      if (folder == last_folder) continue;
      last_folder = folder;
      for (auto at = folder.size(); at != std::string_view::npos; at = folder.rfind('/', at - 1)) {
        if (!tracked.emplace(folder.substr(0, at)).second || at == 0) break;
      }
    }
  }
  // libgit2 opens each submodule's `.git` file blocking to find its
  // repository, whose own files then pass the same judge.
  for (const auto& link : gitlinks) {
    TRY(refuse_unreadable_file(root, fs::path(root) / link / ".git", kMarkerFileBytes));
    TRY(refuse_unreadable_repository_files(fs::path(root) / link));
  }
  ignore_walk::WalkOptions options{.root = root};
  options.sources = {.gitignore = false,
                     .dot_ignore = false,
                     .git_exclude = false,
                     .global_excludes = false,
                     .parents = false,
                     .require_git = false};
  // Folders are left out as libgit2 leaves them out: by the repository's
  // rules and the excludes file its config names, which outranks the user's.
  const fs::path excludes = configured_path(repository, "core.excludesfile", "ignore");
  options.flag_sources = ignore_walk::IgnoreSources{.gitignore = true,
                                                    .dot_ignore = false,
                                                    .git_exclude = true,
                                                    .global_excludes = true,
                                                    .parents = false,
                                                    .require_git = false,
                                                    .excludes_file = excludes};
  options.keep = [](const ignore_walk::WalkEntry& e) {
    return e.kind != ignore_walk::EntryKind::Directory || e.name != ".git";
  };
  options.on_error = [](std::string_view, int) { return ignore_walk::WalkStep::Continue; };
  Status found;
  ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& e) {
    using ignore_walk::WalkStep;
    if (e.kind == ignore_walk::EntryKind::Directory) {
      stamp(std::string(e.relative));
      if (tracked.contains(std::string(e.relative))) return WalkStep::Continue;
      // An ignored folder is listed without being entered. A folder with a
      // `.git` of its own, whatever that is, is entered all the same: libgit2
      // reads its rule files while it decides how to list it.
      if (e.flagged) return WalkStep::SkipChildren;
      return WalkStep::Continue;
    }
    if (!is_rule_name(e.name)) return WalkStep::Continue;
    stamp(std::string(e.relative));
    found = check_in_tree(e.dir_fd, std::string(e.name), e.relative);
    if (found && is_readable_link(e.dir_fd, std::string(e.name).c_str())) seen.linked.emplace_back(e.relative);
    return found ? WalkStep::Continue : WalkStep::Stop;
  });
  if (!found) return found;
  if (linked) linked->insert(linked->end(), seen.linked.begin(), seen.linked.end());
  clean_trees().with([&](auto& trees) {
    if (trees.size() >= kCleanTreesKept && !trees.contains(key)) trees.erase(trees.begin());
    trees[key] = std::move(seen);
  });
  return {};
}

Status refuse_unreadable_rule_files(git_repository* repository, git_index* index, std::vector<std::string>* linked) {
  ensure_libgit2();
  TRY(check_repository_files(repository, true));
  const std::string root = trimmed_workdir(repository);
  if (root.empty() || !index) return {};
  core::UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return {};
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    if (!entry || !entry->path) continue;
    std::string_view path = entry->path;
    auto slash = path.rfind('/');
    if (!is_rule_name(slash == std::string_view::npos ? path : path.substr(slash + 1))) continue;
    TRY(check_in_tree(root_fd.get(), std::string(path), path));
    if (linked && is_readable_link(root_fd.get(), std::string(path).c_str())) linked->emplace_back(path);
  }
  return {};
}

Status refuse_unreadable_attribute_files(git_repository* repository, const std::vector<std::string>& paths) {
  ensure_libgit2();
  TRY(check_repository_files(repository, false));
  const std::string root = trimmed_workdir(repository);
  if (root.empty() || paths.empty()) return {};
  core::UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return {};
  std::unordered_set<std::string> folders;
  for (const auto& path : paths) {
    std::string_view folder = path;
    while (true) {
      auto slash = folder.rfind('/');
      folder = slash == std::string_view::npos ? std::string_view{} : folder.substr(0, slash);
      if (!folders.emplace(folder).second) break;
      std::string file = folder.empty() ? std::string(kAttributesName) : std::string(folder) + "/" + std::string(kAttributesName);
      TRY(check_in_tree(root_fd.get(), file, file));
      if (folder.empty()) break;
    }
  }
  return {};
}

std::vector<std::string> delta_paths(git_diff* diff) {
  std::vector<std::string> out;
  for (std::size_t i = 0, n = diff ? git_diff_num_deltas(diff) : 0; i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (!delta) continue;
    if (delta->old_file.path) out.emplace_back(delta->old_file.path);
    if (delta->new_file.path && (!delta->old_file.path || std::string_view(delta->new_file.path) != delta->old_file.path))
      out.emplace_back(delta->new_file.path);
  }
  return out;
}

}  // namespace tolvex::git_utils
