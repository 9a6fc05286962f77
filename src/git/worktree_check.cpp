// The stat comparison git itself trusts (an entry whose recorded stat data
// still matches its file is unchanged, unless the file changed in the same
// moment the index was written), made per folder with one open folder handle:
// a folder's names are read once and its files are stat'ed relative to it,
// which costs the kernel far less than a path walk per file.

#include "git/worktree_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <git2.h>
#include <git2/sys/mempack.h>
#include <git2/sys/odb_backend.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/executor.h"
#include "git_utils/handles.h"

namespace tolvex::git {

namespace {

// Below this many entries one thread does it faster than handing out pieces.
constexpr std::size_t kEntriesPerPiece = 4096;
constexpr std::size_t kMaxPieces = 8;

struct Folder {
  std::string path;  // relative, no trailing slash; "" for the root
  std::vector<const git_index_entry*> files;
  std::vector<std::string_view> names;  // every child, files and folders
};

struct Plan {
  std::vector<Folder> folders;
  std::size_t entries = 0;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::uint32_t mode_of(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return GIT_FILEMODE_LINK;
  if (!S_ISREG(st.st_mode)) return 0;
  return (st.st_mode & S_IXUSR) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
}

bool same_time(const git_index_time& recorded, const struct timespec& now) {
  return recorded.seconds == static_cast<std::int32_t>(now.tv_sec) &&
         recorded.nanoseconds == static_cast<std::uint32_t>(now.tv_nsec);
}

// The entry's file is unchanged as git would judge it without reading it. A
// file changed no earlier than the index was written may have kept its stat
// data through the change (file times tick coarsely), so such an entry is
// left to the full read, which reads its content.
bool entry_unchanged(const git_index_entry& entry, const struct stat& st, const struct timespec& index_time) {
  auto seconds = static_cast<std::int64_t>(static_cast<std::uint32_t>(entry.mtime.seconds));
  if (seconds > index_time.tv_sec || (seconds == index_time.tv_sec && entry.mtime.nanoseconds >= index_time.tv_nsec))
    return false;
  return entry.mode == mode_of(st) && same_time(entry.mtime, st.st_mtim) && same_time(entry.ctime, st.st_ctim) &&
         entry.ino == static_cast<std::uint32_t>(st.st_ino) && entry.uid == st.st_uid && entry.gid == st.st_gid &&
         entry.file_size == static_cast<std::uint32_t>(st.st_size);
}

// Folders by their relative path, each with its files and child names, or
// nothing when an entry is one the quick check cannot judge.
std::optional<Plan> plan_folders(git_index* index) {
  Plan plan;
  std::unordered_map<std::string_view, std::size_t> by_path;
  plan.folders.push_back(Folder{});
  by_path.emplace(std::string_view(), 0);
  std::size_t count = git_index_entrycount(index);
  plan.entries = count;
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    if (!entry || !entry->path || GIT_INDEX_ENTRY_STAGE(entry) != 0) return std::nullopt;
    if (entry->flags & GIT_INDEX_ENTRY_VALID) return std::nullopt;
    if (entry->flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE)) return std::nullopt;
    if (entry->mode != GIT_FILEMODE_BLOB && entry->mode != GIT_FILEMODE_BLOB_EXECUTABLE &&
        entry->mode != GIT_FILEMODE_LINK) {
      return std::nullopt;
    }
    std::string_view path = entry->path;
    std::size_t parent = 0;
    std::size_t start = 0;
    while (true) {
      auto slash = path.find('/', start);
      std::string_view name = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
      if (name.empty()) return std::nullopt;
      if (slash == std::string_view::npos) {
        plan.folders[parent].files.push_back(entry);
        plan.folders[parent].names.push_back(name);
        break;
      }
      std::string_view folder_path = path.substr(0, slash);
      auto [it, added] = by_path.emplace(folder_path, plan.folders.size());
      if (added) {
        plan.folders[parent].names.push_back(name);
        plan.folders.push_back(Folder{std::string(folder_path), {}, {}});
      }
      parent = it->second;
      start = slash + 1;
    }
  }
  for (auto& folder : plan.folders) std::sort(folder.names.begin(), folder.names.end());
  return plan;
}

// One folder: exactly the expected names, each file as recorded.
bool folder_matches(int root_fd, const Folder& folder, const struct timespec& index_time) {
  int fd = openat(root_fd, folder.path.empty() ? "." : folder.path.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DirHandle dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return false;
  }
  std::vector<std::string> found;
  found.reserve(folder.names.size());
  while (dirent* item = readdir(dir.get())) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    if (folder.path.empty() && name == ".git") continue;
    if (found.size() == folder.names.size()) return false;
    found.emplace_back(name);
  }
  if (found.size() != folder.names.size()) return false;
  std::sort(found.begin(), found.end());
  if (!std::equal(found.begin(), found.end(), folder.names.begin())) return false;
  for (const git_index_entry* entry : folder.files) {
    std::string_view path = entry->path;
    auto slash = path.rfind('/');
    const char* name = entry->path + (slash == std::string_view::npos ? 0 : slash + 1);
    struct stat st {};
    if (fstatat(dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!entry_unchanged(*entry, st, index_time)) return false;
  }
  return true;
}

}  // namespace

bool worktree_matches_index(const std::string& root, git_index* index) {
  const char* index_path = index ? git_index_path(index) : nullptr;
  struct stat index_stat {};
  if (!index_path || stat(index_path, &index_stat) != 0) return false;
  auto plan = plan_folders(index);
  if (!plan) return false;
  int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return false;
  const struct timespec index_time = index_stat.st_mtim;

  std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  std::size_t pieces = std::clamp<std::size_t>(plan->entries / kEntriesPerPiece, 1, std::min(kMaxPieces, hardware));
  // Contiguous runs of folders of about equal work (a folder open counts as a file).
  std::vector<std::size_t> bounds{0};
  std::size_t total = plan->entries + plan->folders.size();
  std::size_t done = 0;
  for (std::size_t i = 0; i < plan->folders.size() && bounds.size() < pieces; ++i) {
    done += plan->folders[i].files.size() + 1;
    if (done * pieces >= total * bounds.size()) bounds.push_back(i + 1);
  }
  bounds.push_back(plan->folders.size());

  std::atomic<bool> failed = false;
  auto run = [&](std::size_t piece) {
    for (std::size_t i = bounds[piece]; i < bounds[piece + 1]; ++i) {
      if (failed.load(std::memory_order_relaxed)) return false;
      if (!folder_matches(root_fd, plan->folders[i], index_time)) {
        failed = true;
        return false;
      }
    }
    return true;
  };
  std::vector<std::function<bool()>> others;
  for (std::size_t piece = 1; piece + 1 < bounds.size(); ++piece)
    others.emplace_back([&run, piece] { return run(piece); });
  auto started = core::fan_out<bool>(std::move(others));
  bool matches = run(0);
  // Every piece is waited for to its end: they read the plan and the folder handle.
  for (std::size_t i = 0; i < started.size(); ++i) {
    auto outcome = started.wait(i);
    matches = matches && outcome && *outcome;
  }
  close(root_fd);
  return matches && !failed;
}

bool index_records_tree(git_index* index, const git_oid& tree) {
  // libgit2 answers from the recorded tree when it is whole, and otherwise
  // builds the trees, which fails at the first file: the objects it would
  // need are not in this empty in-memory store, and nothing reaches the
  // repository's own.
  git_odb* odb_raw = nullptr;
  if (!index || git_odb_new(&odb_raw) != 0) return false;
  git_utils::GitHandle<git_odb, git_odb_free> odb(odb_raw);
  git_odb_backend* memory = nullptr;
  if (git_mempack_new(&memory) != 0) return false;
  if (git_odb_add_backend(odb.get(), memory, 1) != 0) {
    memory->free(memory);
    return false;
  }
  git_repository* scratch_raw = nullptr;
  if (git_repository_wrap_odb(&scratch_raw, odb.get()) != 0) return false;
  git_utils::GitHandle<git_repository, git_repository_free> scratch(scratch_raw);
  git_oid recorded;
  return git_index_write_tree_to(&recorded, index, scratch.get()) == 0 && git_oid_equal(&recorded, &tree);
}

}  // namespace tolvex::git
