#include "workspace_files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/fd.h"
#include "core/file_io.h"
#include "core/path_place.h"
#include "core/unicode.h"
#include "platform/trash.h"
#include "text_encoding/text_encoding.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

namespace {

std::string os_text() { return core::os_error_text(errno); }

Result<std::filesystem::path> canonical_root_of(const std::filesystem::path& root) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(root, ec);
  if (ec) return Err("Failed to resolve workspace root: " + core::os_error_text(ec));
  return canonical;
}

constexpr std::string_view kGitRefusal = "Cannot access .git directory.";
constexpr std::string_view kGitWriteRefusal = "Cannot write to .git directory";

bool names_git_dir(std::string_view path) {
  return path == ".git" || path.starts_with(".git/") || path.find("/.git/") != std::string_view::npos ||
         path.ends_with("/.git");
}

// The entry a relative path names, its last name not followed: the canonical
// parent folder joined with that name.
struct EntryPath {
  std::filesystem::path parent;  // canonical
  std::string name;
};

Result<EntryPath> entry_of(const std::filesystem::path& canonical_root, const std::string& normalized,
                           std::string_view resolve_error_prefix) {
  std::filesystem::path lexical = canonical_root / normalized_relative_to_pathbuf(normalized);
  std::error_code ec;
  auto parent = std::filesystem::canonical(lexical.parent_path(), ec);
  if (ec) return Err(std::string(resolve_error_prefix) + core::os_error_text(ec));
  TRY(require_inside(canonical_root, parent, "Invalid file path", kGitRefusal));
  return EntryPath{parent, lexical.filename().string()};
}

// An open folder, checked after the open: the path it was opened by was
// checked already, but a parent swapped for a link meanwhile would lead
// elsewhere.
Result<core::UniqueFd> open_checked_folder(const std::filesystem::path& canonical_root,
                                           const std::filesystem::path& folder, std::string_view outside,
                                           std::string_view in_git, std::string_view open_error_prefix) {
  core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Err(std::string(open_error_prefix) + os_text());
  auto now = opened_path(fd.get());
  if (!now) return Err(std::string(outside));
  TRY(require_inside(canonical_root, *now, outside, in_git));
  return fd;
}

// Copies the regular file open at `in` to a new entry `name` of the folder
// open at `dir_fd`; EEXIST when the name is taken.
Status copy_file_exclusive(int in, int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return Err(core::last_os_error());
  if (::lseek(in, 0, SEEK_SET) < 0) return Err(core::last_os_error());
  auto writer = TRY(core::NewFileWriter::create_at(dir_fd, st.st_mode & 07777));
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(core::last_os_error());
    }
    if (n == 0) break;
    TRY(writer.write(std::string_view(buf, static_cast<std::size_t>(n))));
  }
  TRY(writer.set_mode(st.st_mode & 07777));
  return writer.commit(name);
}

// Everything below the folder open at `from` into the folder open at `to`,
// through descriptors: no link on the way is followed, so a folder swapped
// for one mid-copy cannot lead the copy out of the workspace or into `.git`,
// and a file of `.git` under a second name (a hard link) stops the copy.
Status copy_dir_contents(int from, int to, core::GitFileIdentities& git) {
  auto names = core::entry_names_at(from);
  if (!names) return Err("Failed to read directory: " + names.error());
  for (const auto& name : *names) {
    struct stat st {};
    if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return Err("Failed to read entry metadata: " + os_text());
    if (S_ISLNK(st.st_mode)) return Err("Cannot copy symbolic links in workspace directories.");
    if (S_ISDIR(st.st_mode)) {
      if (::mkdirat(to, name.c_str(), 0777) != 0 && errno != EEXIST) return Err("Failed to create directory: " + os_text());
      core::UniqueFd child_from(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child_from) return Err("Failed to read directory: " + os_text());
      core::UniqueFd child_to(::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child_to) return Err("Failed to create directory: " + os_text());
      TRY(copy_dir_contents(child_from.get(), child_to.get(), git));
    } else if (S_ISREG(st.st_mode)) {
      core::UniqueFd in(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat opened {};
      if (!in || ::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return Err("Failed to copy file: " + os_text());
      if (opened.st_nlink > 1) {
        auto at = opened_path(in.get());
        if (!at || git.holds(*at, opened.st_dev, opened.st_ino, opened.st_nlink)) return Err(std::string(kGitRefusal));
      }
      auto copied = copy_file_exclusive(in.get(), to, name);
      if (!copied) return Err("Failed to copy file: " + copied.error());
    }
    // Sockets, pipes and devices are left out: a copy never waits on them.
  }
  return {};
}

// Copies the source into the folder under the first free name; each name is
// taken exclusively, so a name that appears meanwhile moves on to the next.
// Both ends are opened from the root along the checked paths, taking no link,
// and the copy goes through those descriptors.
// `source_text` and `target_text` are the two paths as the request named
// them once normalised, for the texts of a path that no longer opens as it
// was checked.
Result<WorkspaceFileOperationResult> copy_workspace_item_to_directory(const std::filesystem::path& canonical_root,
                                                                      const std::filesystem::path& source,
                                                                      std::string_view source_text, bool is_folder,
                                                                      const std::filesystem::path& target_dir,
                                                                      std::string_view target_text,
                                                                      bool own_name_first) {
  if (is_folder && path_starts_with(target_dir, source))
    return Err("Cannot copy a folder into itself or its descendant.");
  std::string name = source.filename().string();
  if (name.empty() || !unicode::is_valid_utf8(name)) return Err("Invalid source file name");
  auto from = core::open_resolved(canonical_root, source,
                                  O_RDONLY | O_NONBLOCK | (is_folder ? O_DIRECTORY : 0));
  if (!from) return Err("Failed to resolve path " + std::string(source_text) + ": " + from.error());
  struct stat st {};
  if (::fstat(from->get(), &st) != 0 || (is_folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
    return Err("Path is neither a file nor a folder.");
  core::GitFileIdentities git(canonical_root);
  if (!is_folder && git.holds(source, st.st_dev, st.st_ino, st.st_nlink)) return Err(std::string(kGitRefusal));
  auto to = core::open_resolved(canonical_root, target_dir, O_RDONLY | O_DIRECTORY);
  if (!to) return Err("Failed to resolve target directory " + std::string(target_text) + ": " + to.error());
  std::vector<std::string> candidates;
  if (own_name_first) candidates.push_back(name);
  for (int n = 0; n <= 999; ++n) candidates.push_back(copy_candidate_name(source, is_folder, n));
  for (const auto& candidate : candidates) {
    struct stat taken {};
    if (::fstatat(to->get(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (is_folder) {
      if (::mkdirat(to->get(), candidate.c_str(), 0777) != 0) {
        if (errno == EEXIST) continue;
        return Err("Failed to create directory: " + os_text());
      }
      // The folder was made here, so all below it is this copy's own: a copy
      // that stops part-way leaves nothing behind.
      core::UniqueFd made(::openat(to->get(), candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      Status copied = made ? copy_dir_contents(from->get(), made.get(), git)
                           : Status(Err("Failed to create directory: " + os_text()));
      if (!copied) {
        (void)core::remove_tree_at(to->get(), candidate);
        return std::unexpected(copied.error());
      }
    } else {
      auto copied = copy_file_exclusive(from->get(), to->get(), candidate);
      if (!copied) {
        if (copied.error().os_errno() == EEXIST) continue;
        return Err("Failed to copy file: " + copied.error());
      }
    }
    return WorkspaceFileOperationResult{TRY(relative_path_from_absolute(canonical_root, target_dir / candidate)),
                                        is_folder ? WorkspaceFileItemKind::Folder : WorkspaceFileItemKind::File};
  }
  return Err("Too many copies exist");
}

}  // namespace

Result<std::string> normalize_item_path(std::string_view path) {
  return normalize_workspace_relative_path(path, "Path cannot be empty.", "Invalid path.");
}

Result<std::string> relative_path_from_absolute(const std::filesystem::path& root,
                                                const std::filesystem::path& absolute) {
  if (!path_starts_with(absolute, root)) return Err("Failed to compute relative path");
  std::string out;
  auto it = absolute.begin();
  for (auto r = root.begin(); r != root.end() && !r->empty(); ++r) ++it;
  for (; it != absolute.end(); ++it) {
    if (it->empty()) continue;
    if (!out.empty()) out.push_back('/');
    out += it->string();
  }
  out = unicode::to_valid_utf8(out);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

Result<ResolvedWorkspaceItem> resolve_workspace_item_path(const std::filesystem::path& canonical_root,
                                                          std::string_view path) {
  std::string normalized = TRY(normalize_item_path(path));
  std::error_code ec;
  auto absolute = std::filesystem::canonical(canonical_root / normalized_relative_to_pathbuf(normalized), ec);
  if (ec) return Err("Failed to resolve path " + normalized + ": " + core::os_error_text(ec));
  TRY(require_inside(canonical_root, absolute, "Invalid file path", kGitRefusal));
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0) return Err("Failed to read path metadata: " + os_text());
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return Err("Path is neither a file nor a folder.");
  return ResolvedWorkspaceItem{normalized, absolute, S_ISDIR(st.st_mode)};
}

Result<WorkspaceFileResponse> read_text_with_limit(const std::filesystem::path& file, std::uint64_t limit,
                                                   const std::vector<std::filesystem::path>& roots) {
  // Non-blocking: a pipe swapped in for the file must not hold the open.
  core::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Err("Failed to open file: " + os_text());
  // The path was checked by name; what was opened is checked again, so a
  // file swapped for a link or another kind of entry meanwhile is refused.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err("Failed to read file metadata: " + os_text());
  if (!S_ISREG(st.st_mode)) return Err("Path is not a file");
  auto opened = opened_path(fd.get());
  if (!opened) return Err("Invalid file path");
  auto place = PathPlace::Outside;
  for (const auto& root : roots)
    if (auto here = place_of_resolved(root, *opened); here != PathPlace::Outside) place = here;
  if (place == PathPlace::Outside) return Err("Invalid file path");
  if (place == PathPlace::InGitFolder) return Err(std::string(kGitRefusal));
  for (const auto& root : roots)
    if (place_of_resolved(root, *opened) == PathPlace::Inside)
      TRY(core::refuse_git_hard_link(root, *opened, fd.get(), kGitRefusal));
  std::string bytes;
  std::uint64_t want = limit + 1;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(want, 1 << 20)));
  std::size_t have = 0;
  while (have < want) {
    if (bytes.size() < std::min<std::uint64_t>(want, have + (1 << 20)))
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(want, have + (1 << 20))));
    ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err("Failed to read file: " + os_text());
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  fd.reset();
  bytes.resize(have);
  bool truncated = have > limit;
  if (!truncated) return WorkspaceFileResponse{TRY(text_encoding::decode_text_bytes(bytes, "File")), false};
  // A cut at the limit may split a character: the text ends before it.
  bytes.resize(static_cast<std::size_t>(limit));
  return WorkspaceFileResponse{TRY(text_encoding::decode_text_tail(bytes, false, "File")), true};
}

Result<WorkspaceFileResponse> read_workspace_file_with_limit_inner(const std::filesystem::path& root,
                                                                   std::string_view path, std::uint64_t limit) {
  std::string normalized =
      TRY(normalize_workspace_relative_path(path, "File path cannot be empty.", "Invalid file path."));
  auto canonical_root = TRY(canonical_root_of(root));
  std::error_code ec;
  auto file = std::filesystem::canonical(canonical_root / normalized_relative_to_pathbuf(normalized), ec);
  if (ec) return Err("Failed to open file: " + core::os_error_text(ec));
  // A link may lead into `.git` under a name that does not say so.
  TRY(require_inside(canonical_root, file, "Invalid file path", kGitRefusal));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return Err("Failed to read file metadata: " + os_text());
  if (!S_ISREG(st.st_mode)) return Err("Path is not a file");
  return read_text_with_limit(file, limit, {canonical_root});
}

Status write_file_in_folder(const std::filesystem::path& target, std::string_view content) {
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Err("Failed to write file: " + os_text());
  auto written = core::replace_file_atomically_at(dir, target.filename().string(), content);
  ::close(dir);
  if (!written) return Err("Failed to write file: " + written.error());
  return {};
}

Status write_file_in_checked_folder(const std::vector<std::filesystem::path>& canonical_roots,
                                    const std::filesystem::path& target, std::string_view content,
                                    std::string_view in_git) {
  core::UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Err("Failed to write file: " + os_text());
  // The folder opened is the one written in: it must still be where the
  // check found it, so a link swapped in meanwhile cannot redirect the write.
  auto now = opened_path(dir.get());
  auto place = PathPlace::Outside;
  if (now)
    for (const auto& root : canonical_roots)
      if (auto here = place_of_resolved(root, *now); here != PathPlace::Outside) place = here;
  if (place == PathPlace::Outside) return Err("Invalid file path");
  if (place == PathPlace::InGitFolder) return Err(std::string(in_git));
  auto written = core::replace_file_atomically_at(dir.get(), target.filename().string(), content);
  if (!written) return Err("Failed to write file: " + written.error());
  return {};
}

Status write_workspace_file_inner(const std::filesystem::path& root, const std::string& path,
                                  const std::string& content) {
  // The path is taken as given, so the NUL the normaliser refuses elsewhere
  // is refused here: the write would stop at it and replace a shorter name.
  if (path.find('\0') != std::string::npos) return Err("Invalid file path");
  auto canonical_root = TRY(canonical_root_of(root));
  std::filesystem::path target = canonical_root / path;
  std::string name = target.filename().string();
  std::filesystem::path final_target = target;
  if (target.has_parent_path()) {
    std::error_code ec;
    auto parent = std::filesystem::canonical(target.parent_path(), ec);
    if (ec) return Err("Failed to resolve parent directory: " + core::os_error_text(ec));
    // Decided on the folder the parent resolves to: a link such as
    // `tools -> .git/hooks` would otherwise let a hook be replaced.
    TRY(require_inside(canonical_root, parent, "Invalid file path", kGitWriteRefusal));
    if (name.empty() || name == "." || name == "..") return Err("Invalid file path");
    final_target = parent / name;
    TRY(require_inside(canonical_root, final_target, "Invalid file path", kGitWriteRefusal));
    struct stat st {};
    if (::lstat(final_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // A link is written through to its target, which must exist and lie
      // inside the workspace; a dangling link could point anywhere.
      auto resolved = std::filesystem::canonical(final_target, ec);
      if (ec) return Err("Invalid file path");
      TRY(require_inside(canonical_root, resolved, "Invalid file path", kGitWriteRefusal));
      final_target = resolved;
    }
  }
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (names_git_dir(slashed)) return Err(std::string(kGitWriteRefusal));
  if (content.size() > kWriteLimit) return Err("File content exceeds maximum allowed size");
  return write_file_in_checked_folder({canonical_root}, final_target, content, kGitWriteRefusal);
}

Status create_workspace_directory_inner(const std::filesystem::path& root, std::string_view path) {
  std::string normalized = TRY(normalize_item_path(path));
  auto canonical_root = TRY(canonical_root_of(root));
  auto target = canonical_root / normalized_relative_to_pathbuf(normalized);
  std::error_code ec;
  auto parent = std::filesystem::canonical(target.parent_path(), ec);
  if (ec) return Err("Failed to resolve parent directory: " + core::os_error_text(ec));
  TRY(require_inside(canonical_root, parent, "Invalid directory path", kGitRefusal));
  auto entry = parent / target.filename();
  struct stat st {};
  if (::stat(entry.c_str(), &st) != 0) {
    if (errno != ENOENT) return Err("Failed to read path metadata: " + os_text());
    auto dir = TRY(open_checked_folder(canonical_root, parent, "Invalid directory path", kGitRefusal,
                                       "Failed to resolve parent directory: "));
    if (::mkdirat(dir.get(), entry.filename().c_str(), 0777) != 0)
      return Err("Failed to create directory: " + os_text());
    return {};
  }
  // An existing folder is answered as made only where it resolves inside
  // the workspace: a link to `.git` or out of it is no folder of the tree.
  auto resolved = std::filesystem::canonical(entry, ec);
  if (ec) return Err("Failed to read path metadata: " + core::os_error_text(ec));
  TRY(require_inside(canonical_root, resolved, "Invalid directory path", kGitRefusal));
  if (S_ISDIR(st.st_mode)) return {};
  return Err("Path already exists and is not a directory.");
}

Result<std::string> validate_item_name(std::string_view name) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("Name cannot be empty.");
  if (trimmed == "." || trimmed == "..") return Err("Invalid item name.");
  if (trimmed.find_first_of("/\\") != std::string::npos) return Err("Invalid item name.");
  if (trimmed.back() == ' ' || trimmed.back() == '.') return Err("Invalid item name.");
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    auto c = static_cast<unsigned char>(trimmed[i]);
    if (c < 0x20 || c == 0x7F || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return Err("Invalid item name.");
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < trimmed.size()) {
      auto next = static_cast<unsigned char>(trimmed[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return Err("Invalid item name.");
    }
  }
  std::string stem = trimmed.substr(0, trimmed.find('.'));
  for (auto& ch : stem) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  static constexpr std::string_view kReserved[] = {"CON", "PRN", "AUX", "NUL"};
  bool reserved = std::find(std::begin(kReserved), std::end(kReserved), stem) != std::end(kReserved);
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9')
    reserved = true;
  if (reserved) return Err("Invalid item name.");
  if (trimmed == ".git") return Err("Cannot operate on .git directory.");
  return trimmed;
}

Result<WorkspaceFileOperationResult> rename_workspace_item_inner(const std::filesystem::path& root,
                                                                 std::string_view path, std::string_view new_name) {
  auto canonical_root = TRY(canonical_root_of(root));
  // Every link on the way is followed: a link's target is what is renamed,
  // in the target's own folder, and it must lie inside the workspace and
  // outside `.git`.
  auto item = TRY(resolve_workspace_item_path(canonical_root, path));
  std::string name = TRY(validate_item_name(new_name));
  if (item.absolute_path == canonical_root || !item.absolute_path.has_parent_path()) return Err("Invalid file path");
  const std::filesystem::path parent = item.absolute_path.parent_path();
  const std::string current = item.absolute_path.filename().string();
  if (current.empty() || current == "." || current == "..") return Err("Invalid file path");
  // The rename happens in the resolved folder, opened from the root along its
  // path without taking a link: a folder on the way swapped for a link since
  // the check fails here instead of renaming something of `.git` or outside.
  auto folder = core::open_resolved(canonical_root, parent, O_RDONLY | O_DIRECTORY);
  if (!folder) return Err("Failed to resolve path " + item.relative_path + ": " + folder.error());
  struct stat st {};
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Err("Target path already exists.");
  // Never over an item that appeared since the test.
  if (::renameat2(folder->get(), current.c_str(), folder->get(), name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return Err("Target path already exists.");
    return Err("Failed to rename workspace item: " + os_text());
  }
  return WorkspaceFileOperationResult{TRY(relative_path_from_absolute(canonical_root, parent / name)),
                                      item.is_folder ? WorkspaceFileItemKind::Folder : WorkspaceFileItemKind::File};
}

Status trash_workspace_item_inner(const std::filesystem::path& root, std::string_view path) {
  std::string normalized = TRY(normalize_item_path(path));
  auto canonical_root = TRY(canonical_root_of(root));
  std::error_code ec;
  auto resolved = std::filesystem::canonical(canonical_root / normalized_relative_to_pathbuf(normalized), ec);
  if (ec) return Err("Failed to resolve path: " + core::os_error_text(ec));
  TRY(require_inside(canonical_root, resolved, "Invalid file path", kGitRefusal));
  // The entry itself goes: a link, not its target in another folder.
  auto entry = TRY(entry_of(canonical_root, normalized, "Failed to resolve path: "));
  if (entry.name.empty() || entry.name == "." || entry.name == "..") return Err("Invalid file path");
  auto item = entry.parent / entry.name;
  if (item == canonical_root) return Err("Invalid file path");
  // The move starts from the checked folder, opened along its path without
  // taking a link: a folder on the way swapped for one meanwhile fails here
  // instead of sending something of `.git` or outside to the trash.
  auto parent = core::open_resolved(canonical_root, entry.parent, O_RDONLY | O_DIRECTORY);
  if (!parent) return Err("Failed to resolve path: " + parent.error());
  struct stat st {};
  if (::fstatat(parent->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Err("Path does not exist");
  auto moved = platform::move_to_trash_at(parent->get(), entry.name, item);
  if (!moved) return Err("Failed to move to trash: " + moved.error());
  return {};
}

std::string copy_candidate_name(const std::filesystem::path& source, bool is_folder, int n) {
  std::filesystem::path name = source.filename();
  std::string stem = name.stem().string();
  std::string base = unicode::is_valid_utf8(stem) ? stem : name.string();
  std::string suffix = n == 0 ? " copy" : " copy " + std::to_string(n);
  std::string extension = name.extension().string();
  if (is_folder || extension.size() < 2 || !unicode::is_valid_utf8(extension)) return base + suffix;
  return base + suffix + extension;
}

Result<WorkspaceFileOperationResult> duplicate_workspace_item_inner(const std::filesystem::path& root,
                                                                    std::string_view path) {
  auto canonical_root = TRY(canonical_root_of(root));
  auto item = TRY(resolve_workspace_item_path(canonical_root, path));
  if (item.absolute_path == canonical_root || !item.absolute_path.has_parent_path()) return Err("Invalid file path");
  auto folder = item.absolute_path.parent_path();
  return copy_workspace_item_to_directory(canonical_root, item.absolute_path, item.relative_path, item.is_folder,
                                          folder, TRY(relative_path_from_absolute(canonical_root, folder)), false);
}

Result<WorkspaceFileOperationResult> paste_workspace_item_inner(const std::filesystem::path& root,
                                                                std::string_view source_path,
                                                                std::string_view target_directory) {
  auto canonical_root = TRY(canonical_root_of(root));
  auto item = TRY(resolve_workspace_item_path(canonical_root, source_path));
  std::string normalized;
  if (!target_directory.empty())
    normalized = TRY(normalize_workspace_relative_path(target_directory, "Directory path cannot be empty.",
                                                       "Invalid directory path."));
  std::error_code ec;
  auto target = std::filesystem::canonical(canonical_root / normalized_relative_to_pathbuf(normalized), ec);
  if (ec) return Err("Failed to resolve target directory " + normalized + ": " + core::os_error_text(ec));
  TRY(require_inside(canonical_root, target, "Invalid target directory", kGitRefusal));
  if (!std::filesystem::is_directory(target, ec)) return Err("Target path is not a directory.");
  return copy_workspace_item_to_directory(canonical_root, item.absolute_path, item.relative_path, item.is_folder,
                                          target, normalized, true);
}

}  // namespace tolvex::workspace_files

namespace tolvex::types {

using workspace_files::WorkspaceFileOperationResult;
using workspace_files::WorkspaceFileResponse;

const RecordSchema& RecordTraits<WorkspaceFileResponse>::schema() {
  using R = WorkspaceFileResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceFileResponse",
      {field<&R::content>("content", Presence::Required), field<&R::truncated>("truncated", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<WorkspaceFileOperationResult>::schema() {
  using R = WorkspaceFileOperationResult;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceFileOperationResult",
      {field<&R::path>("path", Presence::Required), field<&R::kind>("kind", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types
