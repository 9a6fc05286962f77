/*
 * Turns a spec root and a logical path under "openspec" into a real file, and lists, reads or
 * writes it. Each operation resolves the root again, so no state is held between calls. Links are
 * handled by first mapping the text to a path, then checking where that path or an opened
 * descriptor really leads, against the resolved spec folder. A write goes furthest: it walks down
 * from the root by descriptors, makes missing folders on the way, and takes them away again if a
 * later step fails.
 */
#include "workspace_files/external_spec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "core/fd.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "ignore_walk/walker.h"
#include "workspace_files/files.h"

namespace tolvex::workspace_files {

namespace {

// Follows links. The error_code overload turns a missing or unreadable path into false instead of
// an exception.
bool is_dir(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The size test must come first, since std::equal reads as many characters of `b` as `a` has. The
// casts matter because std::tolower is undefined for a negative char, which a UTF-8 byte can be.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool spec_tree_entry_filter(const ignore_walk::WalkEntry& entry) {
  if (entry.kind == ignore_walk::EntryKind::Directory) return entry.name != ".git";
  return entry.name != ".DS_Store";
}

// Whether an open folder is the openspec root or lies below it, outside `.git`.
Status check_spec_folder(int fd, const std::filesystem::path& folder) {
  std::error_code ec;
  // The kernel's own link for the descriptor gives the path of the folder now open, whatever name
  // or link it was reached by.
  auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec || !path_starts_with(real, folder)) return Err("Invalid external spec file path.");
  // Taken relative to the spec folder, so a ".git" above it does not count. For folder
  // /w/openspec, an opened /w/openspec/a/.git/b gives a, .git, b and is refused.
  for (const auto& part : real.lexically_relative(folder))
    if (part == ".git") return Err("Cannot write to .git directory");
  return {};
}

// The folders one write made, removed again unless the write went through:
// a refused write leaves nothing behind.
class MadeFolders {
 public:
  MadeFolders() = default;
  // Two copies would both try to remove the same folders.
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  // Runs on each early return of the write. unlinkat with AT_REMOVEDIR fails on a folder that is
  // not empty, so one that something else has put a file into stays.
  ~MadeFolders() {
    if (kept_ || !anchor_) return;
    // Deepest first; each is empty but for the next one, already gone.
    for (auto end = ends_.rbegin(); end != ends_.rend(); ++end)
      ::unlinkat(anchor_.get(), relative_.substr(0, *end).c_str(), AT_REMOVEDIR);
  }
  // `name` was just made in the open folder `in`.
  void made(int in, const std::string& name) {
    // Duplicated because the caller replaces its own descriptor at the next step down, while the
    // removal needs this folder at the very end. Calls must come in descending order, each name
    // lying directly in the folder made before it.
    if (!anchor_) anchor_ = core::UniqueFd(::fcntl(in, F_DUPFD_CLOEXEC, 0));
    if (!relative_.empty()) relative_ += '/';
    relative_ += name;
    // After making "a" and then "b" in it, relative_ is "a/b" and ends_ holds 1 and 3, so the
    // destructor removes "a/b", then "a".
    ends_.push_back(relative_.size());
  }
  void keep() { kept_ = true; }

 private:
  core::UniqueFd anchor_;  // the folder the first one was made in
  std::string relative_;   // the made folders below it
  // Length of relative_ after each made folder; the prefix of that length is the folder's path
  // below anchor_.
  std::vector<std::size_t> ends_;
  bool kept_ = false;
};

// Whether a path can name a file at all: no longer than PATH_MAX, no name
// longer than NAME_MAX. A longer one would make folders it can never reach.
bool nameable(const std::filesystem::path& path) {
  if (path.native().size() > PATH_MAX) return false;
  for (const auto& part : path)
    if (part.native().size() > NAME_MAX) return false;
  return true;
}

// The parent folder of an openspec file, opened from the openspec root one
// name at a time and made where missing, so nothing is made through a link
// that leads out of the root. A link inside it is followed.
Result<core::UniqueFd> open_spec_parent(const ResolvedSpecRoot& resolved, const std::filesystem::path& parent,
                                        MadeFolders& made) {
  // A spec folder not made yet is made below its resolved root.
  const std::filesystem::path base = resolved.exists ? resolved.folder : resolved.folder.parent_path();
  // With a root /docs that has no spec folder yet, base is /docs and folder /docs/openspec, so the
  // first name the walk opens or makes is "openspec".
  const std::filesystem::path folder = resolved.folder;
  core::UniqueFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Err("Failed to resolve external spec root: " + core::os_error_text(errno));
  bool inside = resolved.exists;
  for (const auto& part : parent.lexically_relative(base)) {
    // lexically_relative gives "." when the parent is the base itself; then there is nothing to
    // descend into.
    if (part.empty() || part == ".") continue;
    const std::string name = part.string();
    // O_NOFOLLOW makes a link fail here, so that it gets its own check below instead of being
    // entered unseen.
    int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST means another process made the name in between. It is then used but not recorded,
      // so a failed write does not remove a folder that is not its own.
      if (::mkdirat(dir.get(), name.c_str(), 0777) == 0)
        made.made(dir.get(), name);
      else if (errno != EEXIST)
        return Err("Failed to create external spec parent directory: " + core::os_error_text(errno));
      fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // O_DIRECTORY fails with ENOTDIR on a plain file too, so the entry itself is looked at to tell
    // a link from a file.
    struct stat entry {};
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR) &&
        ::fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
      // A link: followed only to be checked before anything is made past it.
      fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        // Owned during the check so that an early return from TRY closes it; release() then hands
        // it back to the common path below.
        core::UniqueFd linked(fd);
        TRY(check_spec_folder(linked.get(), folder));
        fd = linked.release();
      }
    }
    if (fd < 0) return Err("Failed to resolve external spec parent directory: " + core::os_error_text(errno));
    dir = core::UniqueFd(fd);
    inside = true;
  }
  if (!inside) return Err("Invalid external spec file path.");
  // Plain folders were not checked in the loop. This tests the real path of the folder the file
  // will be written in, including one moved away during the walk.
  TRY(check_spec_folder(dir.get(), folder));
  return dir;
}

}  // namespace

// Tried in order for /docs: a last name equal to "openspec" in any case is the folder itself; then
// /docs/openspec; then /docs when it holds both "changes" and "specs". Otherwise the answer is
// /docs/openspec with `exists` false, which a read takes as no file and a write creates.
Result<ResolvedSpecRoot> resolve_external_spec_root(std::string_view spec_root) {
  std::string trimmed(unicode::trim(spec_root));
  if (trimmed.empty()) return Err("Spec root cannot be empty.");
  std::filesystem::path root(trimmed);
  if (!root.is_absolute()) return Err("Spec root must be an absolute path.");
  std::error_code ec;
  // Needs the root to exist: the spec folder below it may be missing, the root itself may not.
  auto canonical = std::filesystem::canonical(root, ec);
  if (ec) return Err("Failed to resolve custom spec root: " + core::os_error_text(ec));
  if (!is_dir(canonical)) return Err("Custom spec root is not a directory.");
  if (iequals_ascii(canonical.filename().string(), "openspec")) return ResolvedSpecRoot{canonical, true};
  if (is_dir(canonical / "openspec")) {
    // "openspec" may be a link. Later checks compare real paths with this folder, so it has to be
    // resolved as well.
    auto folder = std::filesystem::canonical(canonical / "openspec", ec);
    if (ec) return Err("Failed to resolve custom spec root: " + core::os_error_text(ec));
    return ResolvedSpecRoot{folder, true};
  }
  if (is_dir(canonical / "changes") && is_dir(canonical / "specs")) return ResolvedSpecRoot{canonical, true};
  return ResolvedSpecRoot{canonical / "openspec", false};
}

Status check_spec_root_for_workspace(std::string_view spec_root, const std::filesystem::path& workspace_root,
                                     const std::optional<std::string>& stored) {
  // The root's own failures ("must be an absolute path", ...) come first.
  auto resolved = TRY(resolve_external_spec_root(spec_root));
  std::error_code ec;
  auto workspace = std::filesystem::canonical(workspace_root, ec);
  // Inside is distinct from InGitFolder, so a spec folder within the workspace's `.git` does not
  // pass here. A workspace that fails to resolve leaves the stored root as the other way to be
  // accepted.
  if (!ec && place_of_resolved(workspace, resolved.folder) == PathPlace::Inside) return {};
  // The stored root and the one asked for may be written differently (the
  // folder above "openspec", or "openspec" itself): the spec folder decides.
  if (stored)
    if (auto chosen = resolve_external_spec_root(*stored); chosen && chosen->folder == resolved.folder) return {};
  return Err(std::string(kSpecRootRefusal));
}

Result<std::filesystem::path> resolve_external_spec_logical_path(const std::filesystem::path& spec_folder,
                                                                 std::string_view logical_path) {
  std::string text(unicode::trim(logical_path));
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text == "openspec") return spec_folder;
  if (text.size() > 8 && text.starts_with("openspec/")) {
    std::string rest(unicode::trim(std::string_view(text).substr(9)));
    if (rest.empty()) return spec_folder;
    // "openspec//etc" leaves "/etc", and joining an absolute path would replace the spec folder
    // altogether.
    if (rest.front() == '/') return Err("Invalid external spec path.");
    std::filesystem::path relative(rest);
    for (const auto& part : relative)
      if (part == "..") return Err("Invalid external spec path.");
    return spec_folder / relative;
  }
  return Err("External spec path must be under openspec/.");
}

Result<WorkspaceFilesResponse> list_external_spec_tree_inner(std::string_view spec_root, std::uint64_t max_files) {
  auto resolved = TRY(resolve_external_spec_root(spec_root));
  std::uint64_t file_max = std::clamp<std::uint64_t>(max_files, 1, kSpecTreeMaxFiles);
  // At least 1000, otherwise twice the file limit: 100 files allow 1000 folders, 8000 allow 16000.
  std::uint64_t dir_max = std::max<std::uint64_t>(2 * file_max, 1000);
  auto start = std::chrono::steady_clock::now();
  ListingLists lists;
  // Listed even when the spec folder does not exist yet, and counted towards dir_max.
  lists.directories.push_back("openspec");
  bool truncated = false;
  if (resolved.exists) {
    std::uint64_t counted = 0;
    ignore_walk::WalkOptions options{.root = resolved.folder};
    options.sources = {.gitignore = false, .dot_ignore = true, .git_exclude = true, .global_excludes = true,
                       .parents = true, .require_git = false};
    options.keep = spec_tree_entry_filter;
    ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& e) {
      // Bounds the walk by entries seen and by time, so that a huge or slow tree still returns a
      // partial list.
      if (counted >= 30000 || std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(1200)) {
        truncated = true;
        return ignore_walk::WalkStep::Stop;
      }
      ++counted;
      std::string relative = unicode::to_valid_utf8(e.relative);
      std::replace(relative.begin(), relative.end(), '\\', '/');
      std::string logical = "openspec/" + relative;
      if (e.kind == ignore_walk::EntryKind::Directory) {
        // A full folder list does not stop the walk, since files may still fit; a full file list
        // does.
        if (lists.directories.size() < dir_max)
          lists.directories.push_back(std::move(logical));
        else
          truncated = true;
      } else if (e.kind == ignore_walk::EntryKind::File) {
        lists.files.push_back(std::move(logical));
        if (lists.files.size() >= file_max) {
          truncated = true;
          return ignore_walk::WalkStep::Stop;
        }
      }
      return ignore_walk::WalkStep::Continue;
    });
  }
  sort_and_dedup_workspace_lists(lists);
  // Must read the lists before they are moved into the response below.
  auto entries = build_initial_directory_entries(lists.directories, lists.files, truncated);
  ListingReport report{.command = "list_external_spec_tree",
                       .surface_id = "workspaces.file.external-spec-listing",
                       .requested_path = std::nullopt,
                       .depth = 2,
                       .max_entries = file_max,
                       .cache_state = backend_budget::ScanCacheState::Unsupported};
  return workspace_files_response(report, std::move(lists),
                                  truncated ? WorkspaceScanState::Partial : WorkspaceScanState::Complete, truncated,
                                  std::move(entries));
}

Result<ExternalSpecFileResponse> read_external_spec_file_inner(std::string_view spec_root,
                                                               std::string_view logical_path) {
  auto resolved = TRY(resolve_external_spec_root(spec_root));
  // Absence is an answer, not an error: a missing folder, a missing file and something other than
  // a regular file all give `exists` false. Leaving the spec folder or entering `.git` is an
  // error.
  if (!resolved.exists) return ExternalSpecFileResponse{};
  auto target = TRY(resolve_external_spec_logical_path(resolved.folder, logical_path));
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return ExternalSpecFileResponse{};
  std::error_code ec;
  auto canonical = std::filesystem::canonical(target, ec);
  if (ec) return Err("Failed to resolve external spec file: " + core::os_error_text(ec));
  // Checked on the canonical path, because a link inside the spec folder can lead anywhere.
  TRY(require_inside(resolved.folder, canonical, "Invalid external spec file path.", "Cannot access .git directory."));
  if (::stat(canonical.c_str(), &st) != 0)
    return Err("Failed to read external spec file metadata: " + core::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return ExternalSpecFileResponse{};
  auto read = read_text_with_limit(canonical, kReadLimit, {resolved.folder});
  if (!read) {
    std::string error = read.error();
    // These texts and the prefix lengths below (21 and 5 characters) must match what
    // read_text_with_limit returns. If its wording changes, an entry swapped for a folder would be
    // reported as an error instead of as absent.
    if (error == "Invalid file path") return Err("Invalid external spec file path.");
    if (error == "Path is not a file") return ExternalSpecFileResponse{};
    // The shared reader words its failures for workspace files.
    if (error.starts_with("Failed to open file: ")) return Err("Failed to open external spec file: " + error.substr(21));
    if (error.starts_with("Failed to read file: ")) return Err("Failed to read external spec file: " + error.substr(21));
    if (error.starts_with("File ")) return Err("External spec file " + error.substr(5));
    return Err(error);
  }
  return ExternalSpecFileResponse{true, std::move(read->content), read->truncated};
}

Status write_external_spec_file_inner(std::string_view spec_root, std::string_view logical_path,
                                      const std::string& content) {
  if (content.size() > kWriteLimit) return Err("File content exceeds maximum allowed size");
  auto resolved = TRY(resolve_external_spec_root(spec_root));
  auto target = TRY(resolve_external_spec_logical_path(resolved.folder, logical_path));
  // The second comparison adds a trailing slash to both sides: "openspec/." normalises to a path
  // ending in a slash, which the first one would not match with the plain folder.
  if (target.lexically_normal() == resolved.folder.lexically_normal() ||
      (target.lexically_normal() / "").lexically_normal() == (resolved.folder / "").lexically_normal())
    return Err("Cannot write to external spec root directory directly.");
  std::string slashed(logical_path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string_view s = slashed;
  // Refuses `.git` by name before anything is opened or made; open_spec_parent later catches a
  // link that leads there under another name.
  if (s == ".git" || s.starts_with(".git/") || s.find("/.git/") != std::string_view::npos || s.ends_with("/.git"))
    return Err("Cannot write to .git directory");
  // A path ending in a slash has an empty file name. This has to be decided before
  // open_spec_parent, which starts making folders.
  if (!target.has_parent_path() || target.filename().empty() || !nameable(target))
    return Err("Invalid external spec file path.");
  MadeFolders made;
  auto parent = TRY(open_spec_parent(resolved, target.parent_path(), made));
  std::string name = target.filename().string();
  struct stat st {};
  // Looks at the entry itself, so a link is refused, not followed. A failed lookup is let through,
  // as a new file has no entry yet.
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return Err("Cannot write to symlinked external spec file.");
    if (!S_ISREG(st.st_mode)) return Err("External spec path is not a file.");
  }
  auto written = core::replace_file_atomically_at(parent.get(), name, content);
  if (!written) return Err("Failed to write external spec file: " + written.error());
  // Only now may the new folders stay; each return above this line removes them.
  made.keep();
  return {};
}

}  // namespace tolvex::workspace_files

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::workspace_files::ExternalSpecFileResponse>::schema() {
  using R = tolvex::workspace_files::ExternalSpecFileResponse;
  // Built once, on the first call, even when several threads arrive together; the returned
  // reference stays valid afterwards.
  static const RecordSchema schema = make_record_schema<R>(
      "ExternalSpecFileResponse", {field<&R::exists>("exists", Presence::Required),
                                   field<&R::content>("content", Presence::Required),
                                   field<&R::truncated>("truncated", Presence::Required)});
  return schema;
}
