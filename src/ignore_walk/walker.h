#pragma once
// A single-threaded folder walk that honours ignore files, and the stack of
// ignore rules it keeps on the way down.
//
//   WalkOptions options{.root = folder};
//   options.sources.gitignore = false;           // list ignored entries instead
//   walk(options, [&](const WalkEntry& e) { files.emplace_back(e.relative); return WalkStep::Continue; });
//
// Ignore files of a deeper folder override those above it; a `.ignore` match
// wins over a `.gitignore` match, which wins over `.git/info/exclude`, which
// wins over the user's global excludes file (`core.excludesFile`, else
// git/ignore in $XDG_CONFIG_HOME). An ignored folder is never entered, so
// nothing below it can be re-included.
//
// An ignore file is read only when it is a regular file of at most
// kMaxIgnoreFileBytes, opened without blocking, and in the working tree not
// through a link (git's rule): one that is a link, a pipe, a device or
// larger counts as absent.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ignore_walk/gitignore.h"

namespace tolvex::ignore_walk {

// The largest ignore or attribute file read; a larger one counts as absent.
inline constexpr std::uint64_t kMaxIgnoreFileBytes = 8 * 1024 * 1024;

// Which ignore files a walk applies; each caller picks its own.
struct IgnoreSources {
  bool gitignore = true;        // `.gitignore` in the walked folders
  bool dot_ignore = true;       // `.ignore` in the walked folders
  bool git_exclude = true;      // `.git/info/exclude` of a repository on the way
  bool global_excludes = true;  // the user's global git excludes file
  bool parents = true;          // the files above the root (`.gitignore` up to the repository's top)
  bool require_git = false;     // the git sources only inside a repository
  // The global excludes file to read instead of the user's own: what a
  // repository's config names (its `core.excludesFile` outranks the user's).
  std::optional<std::filesystem::path> excludes_file;
};

enum class EntryKind : std::uint8_t { File, Directory, Symlink, Other };

struct WalkEntry {
  std::string_view relative;  // "/"-separated, from the root; bytes as on disk
  std::string_view name;
  std::string_view full;      // the root joined with `relative`
  std::size_t depth = 0;      // 1 for the root's children
  EntryKind kind = EntryKind::Other;
  // Ignored by the flag sources (or inside a folder they ignore); false when
  // the walk has none.
  bool flagged = false;
  // The folder that holds the entry, open while the visitor runs: reading
  // `name` relative to it reads what the walk listed, where a path could lead
  // through a folder swapped for a link meanwhile.
  int dir_fd = -1;
};

enum class WalkStep : std::uint8_t { Continue, SkipChildren, Stop };

struct WalkOptions {
  std::filesystem::path root;
  std::optional<std::size_t> max_depth;  // children of the root are depth 1
  bool hidden = true;                    // false skips names starting with "."
  bool follow_links = false;
  // Each folder's children in name-byte order instead of the file system's
  // listing order, so a walk cut short stops at the same entry everywhere.
  bool sorted = false;
  IgnoreSources sources;
  // A second set of ignore files that only flags entries instead of leaving
  // them out (a listing shows git-ignored files greyed, say).
  std::optional<IgnoreSources> flag_sources;
  // Called for entries the ignore rules keep; false drops the entry (a folder is
  // then not entered). Not called for the root.
  std::function<bool(const WalkEntry&)> keep;
  // A folder that cannot be read; the walk goes on unless it answers Stop.
  std::function<WalkStep(std::string_view relative, int error_number)> on_error;
};

// Which of the names ignore rules come from a folder's listing holds; a walk
// that has just read the listing spares the look-ups of the others.
struct IgnoreFileNames {
  bool git = true;  // ".git", the repository's top
  bool dot_ignore = true;
  bool gitignore = true;
};

// The ignore files that apply at one folder of a walk and above it.
class IgnoreStack {
 public:
  // Loads the root's own files and, as the sources say, those of its parents
  // and the repository's and the user's excludes files. With the root open at
  // `root_fd`, its own files are read relative to it.
  IgnoreStack(const std::filesystem::path& root, const IgnoreSources& sources, int root_fd = -1);
  ~IgnoreStack();
  IgnoreStack(IgnoreStack&&) noexcept;
  IgnoreStack& operator=(IgnoreStack&&) noexcept;

  // Enters a folder (relative to the root) whose children come next; leave()
  // goes back up one. With the folder open at `dir_fd`, its ignore files are
  // read relative to it, and only those that `present` names.
  void enter(std::string_view relative, const std::string& full, int dir_fd = -1, IgnoreFileNames present = {});
  void leave();

  // The decision for an entry whose parent folder is the one last entered.
  IgnoreMatch match(std::string_view relative, std::string_view name, bool is_dir) const;

 private:
  struct Level;
  void push_level(std::string_view dir_full, std::size_t strip, std::string lead, bool ancestor, int dir_fd = -1,
                  IgnoreFileNames present = {});
  void count_git_levels();
  IgnoreMatch match_category(int category, std::string_view relative, std::string_view name, bool is_dir) const;

  IgnoreSources sources_;
  std::vector<std::unique_ptr<Level>> levels_;  // outermost first
  IgnoreRules global_;
  std::string global_base_lead_;
  bool any_git_ = false;
};

// Walks the root depth-first, in the file system's order. The root itself is
// not visited. Answers false when the visitor stopped the walk.
bool walk(const WalkOptions& options, const std::function<WalkStep(const WalkEntry&)>& visit);

// Whether the path (relative to the root, "/"-separated) is ignored, its
// folders on the way included, as a walk from the root would decide.
bool is_path_ignored(const std::filesystem::path& root, std::string_view relative, bool is_dir,
                     const IgnoreSources& sources = {});

// The user's global excludes file: `core.excludesFile` of the user's git
// configuration, else git/ignore under $XDG_CONFIG_HOME (or ~/.config).
std::filesystem::path global_excludes_path();

}  // namespace tolvex::ignore_walk
