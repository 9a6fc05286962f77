/*
 * Builds the lists of folders outside a workspace that may be reached by absolute path, and reads,
 * replaces or lists what lies in them. The root builders gather candidate folders, some of which
 * may not exist; the file functions take such a list as a parameter, and no state is kept between
 * calls. Reading, writing and listing all go through resolve_allowed_external_absolute_path first,
 * which resolves the links of the path and of the folders before comparing them.
 */
#include "workspace_files/external_absolute.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "app_paths/app_paths.h"
#include "assistant_resources/skills.h"
#include "codex/home.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/unicode.h"

namespace tolvex::workspace_files {

namespace {

// std::unique drops only neighbouring repeats, so the sort must come first.
void sort_unique(std::vector<std::filesystem::path>& folders) {
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
}

}  // namespace

Result<std::vector<std::filesystem::path>> allowed_external_skill_roots(const AllowedRootsInput& input) {
  // With an empty folder the first root would be the relative "workspaces/...", which resolves
  // against the process's current directory.
  if (input.data_dir.empty()) return Err("Unable to resolve app data dir.");
  std::filesystem::path ws = input.entry.path;
  std::vector<std::filesystem::path> out{input.data_dir / "workspaces" / input.workspace_id / "skills"};
  // The workspace's own skill folders count only while they resolve inside
  // it and outside its `.git`: a cloned repository may carry a link such as
  // `.agents/skills -> /` or `.claude/skills -> ../.git`.
  std::error_code ec;
  auto real_ws = std::filesystem::canonical(ws, ec);
  // A workspace that cannot be resolved loses only its own four folders; the other roots still
  // count.
  if (!ec) {
    for (const char* folder : {".claude/skills", ".codex/skills", ".gemini/skills", ".agents/skills"}) {
      auto real = std::filesystem::canonical(ws / folder, ec);
      // The resolved path is tested, but the spelling under the workspace is kept. A link
      // `.claude/skills -> ../docs/skills` resolves to `docs/skills` in the workspace, so it is
      // accepted.
      if (!ec && place_of_resolved(real_ws, real) == PathPlace::Inside) out.push_back(ws / folder);
    }
  }
  std::string home = env::home_dir();
  if (!home.empty()) {
    std::filesystem::path h = home;
    out.insert(out.end(), {h / ".claude/skills", h / ".gemini/skills", h / ".agents/skills"});
  }
  // The workspace's own Codex home wins over the default one; when neither resolves, no Codex
  // folder is added and the call still succeeds.
  auto codex_home = codex::home::resolve_workspace_codex_home(input.entry, input.parent ? &*input.parent : nullptr);
  if (!codex_home) codex_home = codex::home::resolve_default_codex_home();
  if (codex_home) out.push_back(*codex_home / "skills");
  // The custom folders as the skills listing expands them, so that every
  // listed skill can be read.
  for (auto& folder : assistant_resources::normalize_custom_skill_roots(input.custom_skill_directories))
    out.push_back(std::move(folder));
  sort_unique(out);
  return out;
}

Result<std::vector<std::filesystem::path>> allowed_external_absolute_read_roots(const AllowedRootsInput& input) {
  auto out = TRY(allowed_external_skill_roots(input));
  // A failure here fails the whole call, unlike a project map folder of the workspace that does
  // not resolve.
  out.push_back(TRY(app_paths::app_home_dir()) / "project-map");
  // The workspace's project map folder under the same rule as its skill
  // folders: a repository's `.tolvex/project-map -> /` or `-> ../../.git`
  // would make every file there readable.
  std::error_code ec;
  const std::filesystem::path own = std::filesystem::path(input.entry.path) / ".tolvex/project-map";
  auto real_ws = std::filesystem::canonical(input.entry.path, ec);
  // If the workspace did not resolve, `ec` stays set and the test below fails; otherwise the
  // second call overwrites `ec` with its own outcome.
  auto real_own = ec ? std::filesystem::path() : std::filesystem::canonical(own, ec);
  if (!ec && place_of_resolved(real_ws, real_own) == PathPlace::Inside) out.push_back(own);
  sort_unique(out);
  return out;
}

// Returns the resolved path, which callers must use in place of the text they were given. The
// first folder that holds the path decides the outcome; any `kind` other than "file" asks for a
// directory.
Result<std::filesystem::path> resolve_allowed_external_absolute_path(std::string_view path,
                                                                     const std::vector<std::filesystem::path>& folders,
                                                                     std::string_view kind,
                                                                     std::string_view invalid_message) {
  std::string trimmed(unicode::trim(path));
  // System calls end a path at its first NUL, so text with one inside would name a different file
  // than it shows.
  if (trimmed.empty() || trimmed.find('\0') != std::string::npos || !std::filesystem::path(trimmed).is_absolute())
    return Err(std::string(invalid_message));
  std::error_code ec;
  // Only an existing path can be resolved, so a write to a missing file ends here and creates
  // nothing.
  auto canonical = std::filesystem::canonical(trimmed, ec);
  if (ec) return Err("Failed to open file: " + core::os_error_text(ec));
  for (const auto& folder : folders) {
    auto root = std::filesystem::canonical(folder, ec);
    // An allowed folder that does not exist is skipped, since the root lists may hold such
    // folders.
    if (ec) continue;
    auto place = place_of_resolved(root, canonical);
    if (place == PathPlace::Outside) continue;
    // A skill folder may be a clone: its `.git` is no skill's file.
    if (place == PathPlace::InGitFolder) return Err("Cannot access .git directory.");
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) return Err("Failed to read file metadata: " + core::os_error_text(errno));
    // Demanding a regular file also refuses pipes and devices, where an open or read could block.
    bool fits = kind == "file" ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
    if (!fits) return Err("Path is not a " + std::string(kind) + ".");
    return canonical;
  }
  return Err("Path is not within allowed directories.");
}

Result<WorkspaceFileResponse> read_external_absolute_file_inner(std::string_view path,
                                                                const std::vector<std::filesystem::path>& folders) {
  auto canonical = TRY(resolve_allowed_external_absolute_path(path, folders, "file", "Invalid file path"));
  // The roots are resolved to match `canonical`, which no longer contains links; those that fail
  // are left out, as in the check above.
  std::vector<std::filesystem::path> roots;
  for (const auto& folder : folders) {
    std::error_code ec;
    auto root = std::filesystem::canonical(folder, ec);
    if (!ec) roots.push_back(std::move(root));
  }
  return read_text_with_limit(canonical, kReadLimit, roots);
}

Status write_external_absolute_file_inner(std::string_view path, const std::vector<std::filesystem::path>& folders,
                                          const std::string& content) {
  // The limit is in bytes and is tested before the disk is touched; content of exactly kWriteLimit
  // bytes passes.
  if (content.size() > kWriteLimit) return Err("File content exceeds maximum allowed size");
  auto canonical = TRY(resolve_allowed_external_absolute_path(path, folders, "file", "Invalid file path"));
  std::vector<std::filesystem::path> roots;
  for (const auto& folder : folders) {
    std::error_code ec;
    auto root = std::filesystem::canonical(folder, ec);
    if (!ec) roots.push_back(std::move(root));
  }
  return write_file_in_checked_folder(roots, canonical, content, "Cannot write to .git directory");
}

// Lists one level. For a limit of 100 it reads up to 800 names, sorts them, and stops at 100
// listed files and folders, so the cut follows name order rather than disk order.
Result<WorkspaceFilesResponse> list_external_absolute_directory_children_inner(
    std::string_view path, const std::vector<std::filesystem::path>& folders, std::uint64_t max_entries) {
  auto folder = TRY(resolve_allowed_external_absolute_path(path, folders, "directory", "Invalid directory path."));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    // The error text is taken before close, which may change errno. After a failed fdopendir the
    // descriptor is still ours to close; after a successful one closedir does it.
    auto text = core::os_error_text(errno);
    if (fd >= 0) ::close(fd);
    return Err("Failed to read directory: " + text);
  }
  auto start = std::chrono::steady_clock::now();
  // The guard keeps the product from wrapping round to a small limit.
  std::uint64_t read_limit = max_entries > UINT64_MAX / 8 ? UINT64_MAX : max_entries * 8;
  bool truncated = false;
  std::vector<std::pair<std::string, std::string>> held;  // (name as text, raw name)
  while (dirent* ent = ::readdir(dir)) {
    std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    // Both forms are needed: the text for sorting and comparing, the raw bytes for finding the
    // entry, as a repaired name may no longer match the one on disk.
    held.emplace_back(unicode::to_valid_utf8(name), std::string(name));
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(1200) || held.size() >= read_limit) {
      truncated = true;
      break;
    }
  }
  std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ListingLists lists;
  for (const auto& [name, raw] : held) {
    std::string full = unicode::to_valid_utf8((folder / raw).string());
    std::replace(full.begin(), full.end(), '\\', '/');
    struct stat st {};
    // Links are not followed, so they count as neither file nor directory and are left out, as are
    // entries removed since the names were read.
    if (full.empty() || ::fstatat(::dirfd(dir), raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && name != ".DS_Store") lists.files.push_back(full);
    if (S_ISDIR(st.st_mode) && name != ".git") lists.directories.push_back(full);
    if (lists.files.size() + lists.directories.size() >= max_entries) {
      truncated = true;
      break;
    }
  }
  ::closedir(dir);
  sort_and_dedup_workspace_lists(lists);
  ListingReport report{.command = "list_external_absolute_directory_children",
                       .surface_id = "workspaces.file.external-subtree-listing",
                       .requested_path = std::string(path),
                       .depth = 1,
                       .max_entries = max_entries,
                       .cache_state = backend_budget::ScanCacheState::Unsupported};
  return workspace_files_response(report, std::move(lists),
                                  truncated ? WorkspaceScanState::Partial : WorkspaceScanState::Complete, truncated, {});
}

}  // namespace tolvex::workspace_files
