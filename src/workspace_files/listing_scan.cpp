// The two scans of the file tree: the bounded first scan of a workspace and
// the listing of one folder's children.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>

#include "core/fd.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "ignore_walk/walker.h"
#include "workspace_files/git_ignore_flags.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

namespace {

using Clock = std::chrono::steady_clock;

// Both spellings are kept because the converted name may not exist on disk: sorting, matching and
// relative paths use `name`, while the stat call needs `raw`.
struct RawEntry {
  std::string name;  // valid UTF-8
  std::string raw;   // as on disk
};

// Tests by division before multiplying, so the test itself cannot wrap: for a = 2 and b = 2^63,
// max / 2 is 2^63 - 1, which is below b, and the maximum is returned. A zero `a` skips the
// division and gives 0.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Measures on the steady clock, so a change of the system time neither shortens nor stretches a
// scan. Once `up` answers true it stays true.
class TimeBudget {
 public:
  explicit TimeBudget(std::uint64_t ms) : start_(Clock::now()), budget_(ms) {}
  bool up() const {
    // Whole milliseconds are compared: with a budget of 100, an elapsed 99.9 ms counts as 99 and
    // the scan goes on. A budget of 0 is used up at once.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count() >=
           static_cast<std::int64_t>(budget_);
  }

 private:
  Clock::time_point start_;
  std::uint64_t budget_;
};

// The type of an entry, symbolic links not followed; nothing on error.
std::optional<ignore_walk::EntryKind> entry_kind(int dir_fd, const std::string& raw) {
  struct stat st {};
  // Looked up relative to the open folder, so the entry is found in the folder being read even if
  // that folder's path has changed meanwhile.
  if (::fstatat(dir_fd, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return ignore_walk::EntryKind::File;
  if (S_ISDIR(st.st_mode)) return ignore_walk::EntryKind::Directory;
  if (S_ISLNK(st.st_mode)) return ignore_walk::EntryKind::Symlink;
  return ignore_walk::EntryKind::Other;
}

// An empty parent stands for the root and adds no slash: "" and "a.c" give "a.c", while "src" and
// "a.c" give "src/a.c".
std::string join_rel(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out(parent);
  out.push_back('/');
  out.append(name);
  return out;
}

// The ignore files of a repository, as git reads them for its status.
const ignore_walk::IgnoreSources kFlagSources{.gitignore = true,
                                              .dot_ignore = false,
                                              .git_exclude = true,
                                              .global_excludes = true,
                                              .parents = false,
                                              .require_git = false};

// The git-ignore flags of one folder's children, in a repository at the root:
// everything below an ignored folder is ignored. The ignore files are read
// through the folders on the way, each opened from the one above without
// taking a link, and the listed folder's own through `listed_fd`: a folder
// swapped for a link cannot lend its marks from elsewhere. A folder on the
// way that cannot be opened so leaves the listing without marks.
class FolderFlags {
 public:
  FolderFlags(const std::filesystem::path& root, const std::string& folder, int listed_fd) {
    // Outside a repository `stack_` stays empty, and `ignored` then answers false for every child.
    if (!opens_as_repository(root)) return;
    // `at` holds the folder in which the next name is opened; it starts at the root and moves down
    // one folder per step.
    core::UniqueFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) return;
    stack_.emplace(root, kFlagSources, at.get());
    std::size_t start = 0;
    // For "a/b" the first turn has prefix "a" and name "a", opened beneath the root; the second
    // has prefix "a/b" and name "b", entered through `listed_fd`. An empty `folder` skips the loop
    // and leaves just the root's rules on the stack.
    while (start < folder.size()) {
      auto slash = folder.find('/', start);
      std::string prefix = folder.substr(0, slash);
      std::string name = prefix.substr(start);
      if (!name.empty() && name != ".") {
        // Matched before the folder is entered, because a folder is judged by the rules of the
        // folders above it, not by its own. Once one is ignored, nothing deeper needs reading.
        if (stack_->match(prefix, name, true) == ignore_walk::IgnoreMatch::Ignored) {
          all_ = true;
          return;
        }
        // The second test covers a trailing slash: in "a/" the slash is at 1 and the size is 2, so
        // "a" is still the listed folder.
        const bool last = slash == std::string::npos || slash + 1 == folder.size();
        if (last && listed_fd >= 0) {
          stack_->enter(prefix, (root / prefix).string(), listed_fd);
        } else {
          auto next = core::open_beneath(at.get(), name, O_RDONLY | O_DIRECTORY);
          if (!next) {
            // Dropping the whole stack makes `ignored` answer false, rather than judging by only
            // the rules gathered so far.
            stack_.reset();
            return;
          }
          at = std::move(*next);
          stack_->enter(prefix, (root / prefix).string(), at.get());
        }
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }

  // `all_` is asked first, since the constructor stops early in that case and the stack lacks the
  // rules of the deeper folders.
  bool ignored(const std::string& relative, const std::string& name, bool is_dir) const {
    if (all_) return true;
    return stack_ && stack_->match(relative, name, is_dir) == ignore_walk::IgnoreMatch::Ignored;
  }

 private:
  std::optional<ignore_walk::IgnoreStack> stack_;
  bool all_ = false;
};

// The working state of one first scan.
class InitialScanner {
 public:
  // The time budget starts here, so the repository check and the reading of the root's ignore
  // files already use it up. The folder limit is twice the file limit but at least 1000: 300 files
  // allow 1000 folders, 5000 files allow 10000.
  InitialScanner(const std::filesystem::path& root, const ScanLimits& limits)
      : root_(root),
        limits_(limits),
        time_(limits.time_budget_ms),
        dir_limit_(std::max<std::uint64_t>(saturating_mul(limits.max_entries, 2), 1000)),
        in_repository_(opens_as_repository(root)) {
    if (in_repository_) top_flags_.emplace(root_, kFlagSources);
  }

  // The top level is listed first and by itself, so that a deep early folder cannot use up the
  // limits before the root's own children are seen. The response and the signature are built from
  // the same lists at the end.
  InitialScan run() {
    std::vector<std::string> parts{"strategy=initial-directory-metadata-v2",
                                   workspace_metadata_signature_part("root", root_)};
    for (auto& part : workspace_gitignore_signature_parts(root_, std::nullopt)) parts.push_back(std::move(part));

    bool done = list_top_level();
    // Only a full file list skips the walk. After a spent time budget or entry count the walk
    // still starts, but stops at the first entry or error it reports.
    if (!done) walk_below();
    // Collapsed folders are added here because `keep` turned them away from the walk. Those at the
    // top level are already in the list from `list_top_level`; the dedup below removes the second
    // copy.
    for (const auto& dir : collapsed_) {
      lists_.directories.push_back(dir);
      if (git_ignored(dir, true)) lists_.gitignored_directories.push_back(dir);
    }
    sort_and_dedup_workspace_lists(lists_);
    // Must come after the sort and before `lists_` is moved into the response.
    auto entries = build_initial_directory_entries(lists_.directories, lists_.files, limit_hit_);
    auto state = limit_hit_ ? WorkspaceScanState::Partial : WorkspaceScanState::Complete;

    parts.push_back(std::string("scan-state=") + (limit_hit_ ? "Partial" : "Complete"));
    parts.push_back(std::string("limit-hit=") + (limit_hit_ ? "true" : "false"));
    // The parts follow the sorted list, so their order does not depend on the order in which the
    // disk gave the folders.
    for (const auto& dir : lists_.directories) parts.push_back(part_of(dir_parts_, "dir:", dir));
    // Matches ".gitignore" at the root and "src/.gitignore" below it, but not a file named
    // "a.gitignore".
    for (const auto& file : lists_.files)
      if (file == ".gitignore" || file.ends_with("/.gitignore")) parts.push_back(part_of(gitignore_parts_, "gitignore:file:", file));

    ListingReport report{.command = "list_workspace_files",
                         .surface_id = "workspaces.file.initial-listing",
                         .requested_path = std::nullopt,
                         .depth = 2,
                         .max_entries = limits_.max_entries,
                         .cache_state = backend_budget::ScanCacheState::Unsupported};
    return {workspace_files_response(report, std::move(lists_), state, limit_hit_, std::move(entries)),
            source_signature_of_parts(std::move(parts))};
  }

 private:
  // `counted_` is shared by the top-level listing and the walk, and also grows for entries that
  // are later left out of the lists.
  bool counted_full() const { return counted_ >= limits_.max_counted; }

  // Prefers the part taken when the path was first met, so the signature describes what the scan
  // saw then. A path without a stored part has its metadata read now.
  std::string part_of(const std::map<std::string, std::string>& taken, std::string_view label,
                      const std::string& rel) const {
    auto it = taken.find(rel);
    if (it != taken.end()) return it->second;
    return workspace_metadata_signature_part(std::string(label) + rel, root_ / rel);
  }

  void note_dir(const std::string& rel) {
    // The first note wins: a folder met again, as a collapsed top-level one is, keeps its earlier
    // part and is not read a second time.
    if (!dir_parts_.contains(rel)) dir_parts_.emplace(rel, workspace_metadata_signature_part("dir:" + rel, root_ / rel));
  }

  // Whether the repository's ignore files ignore a path, read by our own
  // matcher (checked against git) rather than one libgit2 call per entry.
  bool git_ignored(const std::string& rel, bool is_dir) const {
    return in_repository_ && ignore_walk::is_path_ignored(root_, rel, is_dir, kFlagSources);
  }
  bool top_level_ignored(const std::string& name, bool is_dir) const {
    // For a child of the root the relative path and the name are the same, so `name` is passed for
    // both.
    return top_flags_ && top_flags_->match(name, name, is_dir) == ignore_walk::IgnoreMatch::Ignored;
  }

  // A flagged file goes into both lists, the flagged one being an addition and not a replacement.
  // `rel` is moved last because the lines before still need it.
  void add_file(std::string rel, bool flagged) {
    if (rel == ".gitignore" || rel.ends_with("/.gitignore"))
      gitignore_parts_.emplace(rel, workspace_metadata_signature_part("gitignore:file:" + rel, root_ / rel));
    if (flagged) lists_.gitignored_files.push_back(rel);
    lists_.files.push_back(std::move(rel));
  }

  void add_dir(std::string rel, bool flagged) {
    note_dir(rel);
    if (flagged) lists_.gitignored_directories.push_back(rel);
    lists_.directories.push_back(std::move(rel));
  }

  // Answers true when the file limit ended the whole scan.
  bool list_top_level() {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // On success the stream owns `fd` and `closedir` closes it; on failure it is still ours to
    // close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return false;
    }
    std::vector<RawEntry> kept;
    while (true) {
      // Tested before each read, so a folder with exactly `max_counted` entries is also reported
      // as partial.
      if (counted_full() || time_.up()) {
        limit_hit_ = true;
        break;
      }
      errno = 0;
      dirent* ent = ::readdir(dir);
      if (!ent) break;
      std::string_view name(ent->d_name);
      if (name == "." || name == "..") continue;
      ++counted_;
      kept.push_back({unicode::to_valid_utf8(name), std::string(name)});
    }
    // Sorted before the file limit applies, so the files kept are the first by name among those
    // read and not whichever the disk returned first.
    std::sort(kept.begin(), kept.end(), [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
    bool ended = false;
    for (const auto& entry : kept) {
      // A huge top level still answers what it read.
      if (time_.up()) {
        limit_hit_ = true;
        break;
      }
      auto kind = entry_kind(::dirfd(dir), entry.raw);
      // An entry may vanish between the read and the stat; it is skipped and the rest is still
      // listed. Links and special files match neither branch below and are left out too.
      if (!kind) continue;
      if (*kind == ignore_walk::EntryKind::File) {
        if (entry.name == ".DS_Store") continue;
        add_file(entry.name, top_level_ignored(entry.name, false));
        // Tested after adding, so the list reaches the limit exactly: with a limit of 2 the second
        // file is kept and the scan ends there.
        if (lists_.files.size() >= limits_.max_entries) {
          limit_hit_ = true;
          ended = true;
          break;
        }
      } else if (*kind == ignore_walk::EntryKind::Directory) {
        if (entry.name == ".git") continue;
        if (lists_.directories.size() >= dir_limit_) {
          limit_hit_ = true;
          // A full folder list does not end the loop, as files later in the order may still fit.
          continue;
        }
        add_dir(entry.name, top_level_ignored(entry.name, true));
      }
    }
    ::closedir(dir);
    return ended;
  }

  void walk_below() {
    ignore_walk::WalkOptions options{.root = root_};
    // `.gitignore` is off here and on in the flag sources, so what those files ignore is still
    // listed, but marked.
    options.sources = {.gitignore = false,
                       .dot_ignore = true,
                       .git_exclude = true,
                       .global_excludes = true,
                       .parents = true,
                       .require_git = false};
    // Flags only inside a repository, as libgit2 would give them.
    if (in_repository_) options.flag_sources = kFlagSources;
    // Runs as a filter with a side effect: a special folder is recorded in `collapsed_` and then
    // refused, so it appears in the listing without its contents.
    options.keep = [this](const ignore_walk::WalkEntry& e) {
      if (e.kind == ignore_walk::EntryKind::Directory) {
        if (e.name == ".git") return false;
        if (special_kind_of_path(e.name)) {
          std::string rel = unicode::to_valid_utf8(e.relative);
          note_dir(rel);
          collapsed_.insert(std::move(rel));
          return false;
        }
        return true;
      }
      return e.name != ".DS_Store";
    };
    // Asking also sets `limit_hit_`, so a caller that gets true need only stop.
    auto limit_reached = [this] {
      if (counted_full() || time_.up()) {
        limit_hit_ = true;
        return true;
      }
      return false;
    };
    options.on_error = [&](std::string_view, int) {
      if (limit_reached()) return ignore_walk::WalkStep::Stop;
      // Errors count like entries, so a tree full of unreadable folders also reaches the limit.
      ++counted_;
      return ignore_walk::WalkStep::Continue;
    };
    ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& e) {
      if (limit_reached()) return ignore_walk::WalkStep::Stop;
      ++counted_;
      // The root and its children were handled by `list_top_level`; adding them here would repeat
      // them. They still count toward `max_counted`.
      if (e.depth < 2) return ignore_walk::WalkStep::Continue;
      std::string rel = unicode::to_valid_utf8(e.relative);
      if (e.kind == ignore_walk::EntryKind::Directory) {
        // With the folder list full the walk goes on, since files further down may still fit; the
        // result is marked partial.
        if (lists_.directories.size() >= dir_limit_)
          limit_hit_ = true;
        else
          add_dir(std::move(rel), in_repository_ && e.flagged);
      } else if (e.kind == ignore_walk::EntryKind::File) {
        add_file(std::move(rel), in_repository_ && e.flagged);
        if (lists_.files.size() >= limits_.max_entries) {
          limit_hit_ = true;
          return ignore_walk::WalkStep::Stop;
        }
      }
      return ignore_walk::WalkStep::Continue;
    });
  }

  std::filesystem::path root_;
  ScanLimits limits_;
  TimeBudget time_;
  std::uint64_t dir_limit_;
  bool in_repository_;
  // Holds the root's rules only, which is enough for the root's own children; empty outside a
  // repository.
  std::optional<ignore_walk::IgnoreStack> top_flags_;
  ListingLists lists_;
  // Relative paths of special folders, kept apart until `run` adds them, so they are not held to
  // `dir_limit_`.
  std::set<std::string> collapsed_;
  std::map<std::string, std::string> dir_parts_;
  std::map<std::string, std::string> gitignore_parts_;
  std::uint64_t counted_ = 0;
  // Set by whichever limit is reached first and never cleared during a scan; it decides between
  // Partial and Complete.
  bool limit_hit_ = false;
};

}  // namespace

InitialScan scan_workspace_files(const std::filesystem::path& root, const ScanLimits& limits) {
  return InitialScanner(root, limits).run();
}

// Keeps the response and drops the source signature.
WorkspaceFilesResponse list_workspace_files_uncached(const std::filesystem::path& root, const ScanLimits& limits) {
  return scan_workspace_files(root, limits).response;
}

WorkspaceFilesResponse list_workspace_files_uncached(const std::filesystem::path& root, std::uint64_t max_entries) {
  // Only the file limit is given; the other limits keep the defaults of `ScanLimits`.
  return list_workspace_files_uncached(root, ScanLimits{.max_entries = max_entries});
}

WorkspaceFilesResponse list_workspace_directory_children_uncached(const std::filesystem::path& root, int dir_fd,
                                                                  const std::string& requested_path,
                                                                  std::uint64_t max_entries) {
  ListingReport report{.command = "list_workspace_directory_children",
                       .surface_id = "workspaces.file.subtree-listing",
                       .requested_path = requested_path,
                       .depth = 1,
                       .max_entries = max_entries,
                       .cache_state = backend_budget::ScanCacheState::Unsupported};
  ListingLists lists;
  // Reads through a duplicate because `closedir` closes what it was given, and `dir_fd` stays the
  // caller's. Both share one read position, so `dir_fd` should not have been read from before.
  int fd = dir_fd < 0 ? -1 : ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    // A folder that cannot be read gives an empty partial listing, not an error.
    auto entries = build_directory_child_entries(requested_path, false, {}, true);
    return workspace_files_response(report, std::move(lists), WorkspaceScanState::Partial, true, std::move(entries));
  }
  // The root's own children are flagged too, so the tree shows them greyed.
  FolderFlags flags(root, requested_path, dir_fd);
  // Started after the flags are built, so reading the ignore files does not use up the listing's
  // time.
  TimeBudget time(static_cast<std::uint64_t>(kListingTimeBudget.get().count()));
  // Reads more names than it may list, since links, `.git` and the like are dropped later: 100
  // entries allow 800 names. The outer max keeps the read limit from falling below `max_entries`.
  std::uint64_t read_limit = std::max(saturating_mul(max_entries, 8), max_entries);
  bool limit_hit = false;
  std::vector<RawEntry> read;
  while (true) {
    if (time.up() || read.size() >= read_limit) {
      limit_hit = true;
      break;
    }
    dirent* ent = ::readdir(dir);
    if (!ent) break;
    std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    read.push_back({unicode::to_valid_utf8(name), std::string(name)});
  }
  std::sort(read.begin(), read.end(), [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
  bool any_file = false;
  for (const auto& entry : read) {
    if (time.up()) {
      limit_hit = true;
      break;
    }
    std::string rel = join_rel(requested_path, entry.name);
    auto kind = entry_kind(::dirfd(dir), entry.raw);
    if (!kind) continue;
    if (*kind == ignore_walk::EntryKind::Directory) {
      if (entry.name == ".git") continue;
      // The flagged copy is taken before `rel` is moved into the main list.
      if (flags.ignored(rel, entry.name, true)) lists.gitignored_directories.push_back(rel);
      lists.directories.push_back(std::move(rel));
    } else if (*kind == ignore_walk::EntryKind::File) {
      if (entry.name == ".DS_Store") continue;
      if (flags.ignored(rel, entry.name, false)) lists.gitignored_files.push_back(rel);
      lists.files.push_back(std::move(rel));
      any_file = true;
    } else {
      continue;
    }
    // Files and folders share one limit here, unlike the first scan. The entry that reaches it is
    // kept, and the listing is marked partial even if nothing follows.
    if (lists.files.size() + lists.directories.size() >= max_entries) {
      limit_hit = true;
      break;
    }
  }
  ::closedir(dir);
  sort_and_dedup_workspace_lists(lists);
  auto entries = build_directory_child_entries(requested_path, any_file, lists.directories, limit_hit);
  auto state = limit_hit ? WorkspaceScanState::Partial : WorkspaceScanState::Complete;
  return workspace_files_response(report, std::move(lists), state, limit_hit, std::move(entries));
}

}  // namespace tolvex::workspace_files
