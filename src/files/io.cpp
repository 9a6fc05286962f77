#include "files/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>


#include "core/fd.h"
#include "core/file_io.h"
#include "core/path_place.h"
#include "storage/file_read.h"
#include "storage/os_error.h"
#include "text_encoding/text_encoding.h"

namespace tolvex::files::io {
namespace fs = std::filesystem;
using core::UniqueFd;
using storage::last_os_error;
using storage::os_error_text;

namespace {

using core::PathPlace;
using core::place_of_resolved;

constexpr std::string_view kGitReadRefusal = "Cannot access .git directory.";
constexpr std::string_view kGitWriteRefusal = "Cannot write to .git directory";

// The shared resolved-path check with this layer's texts: leaving the root is
// an invalid path, and a place in a `.git` below it (a repository's hooks or
// config, reached through a link at the file's name) is refused as such.
Status check_place(const fs::path& root, const fs::path& resolved, std::string_view file_label,
                   std::string_view in_git) {
  switch (place_of_resolved(root, resolved)) {
    case PathPlace::Inside: return {};
    case PathPlace::InGitFolder: return Err(std::string(in_git));
    case PathPlace::Outside: break;
  }
  return Errf("Invalid {} path", file_label);
}

Status check_opened(const fs::path& root, int fd, std::string_view file_label, std::string_view in_git) {
  auto now = core::opened_path(fd);
  if (!now) return Errf("Invalid {} path", file_label);
  return check_place(root, *now, file_label, in_git);
}

// Where `start` leads with every link on the way followed, whether or not its
// end (or a folder before it) exists; nullopt for a loop or a link that cannot
// be read.
std::optional<fs::path> link_destination(const fs::path& start) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit before ELOOP
  std::deque<fs::path> parts(start.begin(), start.end());
  fs::path at = "/";
  for (int links = 0; !parts.empty();) {
    fs::path part = std::move(parts.front());
    parts.pop_front();
    if (part.empty() || part == "/" || part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    fs::path next = at / part;
    struct stat st{};
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      at = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    std::error_code ec;
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::nullopt;
    if (target.is_absolute()) at = "/";
    parts.insert(parts.begin(), target.begin(), target.end());
  }
  return at;
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Opens the folder `rel` below dir_fd one component at a time, refusing links.
Result<UniqueFd> open_dir_beneath(int dir_fd, const fs::path& rel) { return core::open_dir_beneath(dir_fd, rel); }

Result<UniqueFd> open_root(const std::string& root, std::string_view root_label) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errf("Failed to resolve {}: {}", root_label, last_os_error());
  return UniqueFd(fd);
}

Result<std::string> canonical_root(std::string_view root, std::string_view root_label) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(root), ec);
  if (ec) return Errf("Failed to resolve {}: {}", root_label, os_error_text(ec));
  if (!fs::is_directory(canonical, ec)) return Errf("{} is not a directory", root_label);
  return canonical.string();
}

}  // namespace

Result<std::optional<std::string>> resolve_root(std::string_view root, std::string_view root_label,
                                                bool root_may_be_missing) {
  if (root_may_be_missing) {
    // Missing is "no file"; a home we may not enter is an error.
    int err = storage::stat_error(fs::path(root));
    if (storage::is_missing_error(err)) return std::optional<std::string>();
    if (err != 0) return Errf("Failed to resolve {}: {}", root_label, os_error_text(err));
  }
  return std::optional<std::string>(TRY(canonical_root(root, root_label)));
}

Result<TextFileResponse> read_text_file_within(std::string_view root_text, std::string_view file_name,
                                               bool root_may_be_missing, std::string_view root_label,
                                               std::string_view file_label, bool follow_symlink) {
  auto root = TRY(resolve_root(root_text, root_label, root_may_be_missing));
  if (!root) return TextFileResponse{};
  if (!plain_name(file_name)) return Errf("Invalid {} path", file_label);
  fs::path candidate = fs::path(*root) / file_name;
  struct stat own{};
  if (::lstat(candidate.c_str(), &own) != 0) {
    if (storage::is_missing_error(errno)) return TextFileResponse{};
    return Errf("Failed to open {}: {}", file_label, last_os_error());
  }
  bool allowed_link = S_ISLNK(own.st_mode) && follow_symlink;
  if (S_ISLNK(own.st_mode) && !allowed_link) {
    // Where the link leads is checked before anything is said about its
    // target: outside the root, a missing file and an existing one get the
    // same refusal, so this is no probe for other folders.
    auto leads_to = link_destination(candidate);
    if (leads_to) TRY(check_place(fs::path(*root), *leads_to, file_label, kGitReadRefusal));
  }
  if (int err = storage::stat_error(candidate); err != 0) {
    if (storage::is_missing_error(err) || err == ELOOP) return TextFileResponse{};
    return Errf("Failed to open {}: {}", file_label, os_error_text(err));
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(candidate, ec);
  if (ec) return Errf("Failed to open {}: {}", file_label, os_error_text(ec));
  if (!allowed_link) TRY(check_place(fs::path(*root), canonical, file_label, kGitReadRefusal));

  UniqueFd file;
  if (allowed_link) {
    // Non-blocking: the user's link may lead to a pipe nobody writes.
    file.reset(::open(canonical.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return Errf("Failed to open {}: {}", file_label, last_os_error());
  } else {
    auto root_fd = TRY(open_root(*root, root_label));
    fs::path rel = canonical.lexically_relative(fs::path(*root));
    auto dir = open_dir_beneath(root_fd.get(), rel.parent_path());
    if (!dir) return Errf("Failed to open {}: {}", file_label, dir.error());
    file.reset(::openat(dir->get(), rel.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
      if (errno == ELOOP) return Errf("Invalid {} path", file_label);
      return Errf("Failed to open {}: {}", file_label, last_os_error());
    }
    // Decided again on what was opened: a folder swapped meanwhile shows here.
    TRY(check_opened(fs::path(*root), file.get(), file_label, kGitReadRefusal));
    // A second name of a file of `.git` is refused as a link into it is.
    TRY(core::refuse_git_hard_link(fs::path(*root), canonical, file.get(), kGitReadRefusal));
  }
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return Errf("Failed to read {}: {}", file_label, last_os_error());
  if (S_ISDIR(st.st_mode)) return Errf("Failed to read {}: {}", file_label, os_error_text(EISDIR));
  // A regular file only, within the bound: these are instruction and
  // configuration files, and a device or a huge file must not fill the memory.
  auto bytes = core::read_fd_capped(file.get(), kAgentFileReadCap);
  if (!bytes) return Errf("Failed to read {}: {}", file_label, bytes.error());
  auto text = TRY(text_encoding::decode_text_bytes(*bytes, file_label));
  return TextFileResponse{true, std::move(text), false};
}

Status write_text_file_within(std::string_view root_text, std::string_view file_name, std::string_view content,
                              bool create_root, std::string_view root_label, std::string_view file_label,
                              bool follow_symlink, bool secret) {
  std::string root;
  if (create_root) {
    std::error_code ec;
    fs::create_directories(fs::path(root_text), ec);
    if (ec) return Errf("Failed to create {}: {}", root_label, os_error_text(ec));
    root = TRY(canonical_root(root_text, root_label));
  } else {
    root = *TRY(resolve_root(root_text, root_label, false));
  }
  if (!plain_name(file_name)) return Errf("Invalid {} path", file_label);
  const mode_t new_mode = secret ? 0600 : 0666;
  auto root_fd = TRY(open_root(root, root_label));
  TRY(check_opened(fs::path(root), root_fd.get(), file_label, kGitWriteRefusal));
  std::string name(file_name);
  auto write_failed = [&](const std::string& reason) { return Errf("Failed to write {}: {}", file_label, reason); };

  struct stat own{};
  if (::fstatat(root_fd.get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Errf("Failed to resolve {}: {}", file_label, last_os_error());
    auto st = core::replace_file_atomically_at(root_fd.get(), name, content, new_mode);
    return st ? Status{} : write_failed(st.error());
  }
  if (!S_ISLNK(own.st_mode)) {
    if (S_ISDIR(own.st_mode)) return write_failed(os_error_text(EISDIR));
    auto st = core::replace_file_atomically_at(root_fd.get(), name, content, new_mode);
    return st ? Status{} : write_failed(st.error());
  }

  // A symbolic link at the file's place.
  fs::path candidate = fs::path(root) / name;
  std::error_code ec;
  bool target_exists = fs::exists(candidate, ec);
  if (follow_symlink) {
    // The user's own link in a global home: write where it points.
    auto st = core::replace_file_atomically(candidate, content,
                                               {.new_file_mode = new_mode, .through_symlink = true});
    return st ? Status{} : write_failed(st.error());
  }
  if (!target_exists) return Errf("Invalid {} path", file_label);
  fs::path canonical = fs::canonical(candidate, ec);
  if (ec) return Errf("Failed to resolve {}: {}", file_label, os_error_text(ec));
  TRY(check_place(fs::path(root), canonical, file_label, kGitWriteRefusal));
  fs::path rel = canonical.lexically_relative(fs::path(root));
  auto dir = open_dir_beneath(root_fd.get(), rel.parent_path());
  if (!dir) return Errf("Invalid {} path", file_label);
  TRY(check_opened(fs::path(root), dir->get(), file_label, kGitWriteRefusal));
  struct stat target{};
  if (::fstatat(dir->get(), rel.filename().c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(target.st_mode))
    return write_failed(os_error_text(EISDIR));
  auto st = core::replace_file_atomically_at(dir->get(), rel.filename().string(), content, new_mode);
  return st ? Status{} : write_failed(st.error());
}

}  // namespace tolvex::files::io

using tolvex::files::io::TextFileResponse;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<TextFileResponse>::schema() {
  static const RecordSchema schema = make_record_schema<TextFileResponse>(
      "TextFileResponse", {field<&TextFileResponse::exists>("exists", Presence::Required),
                           field<&TextFileResponse::content>("content", Presence::Required),
                           field<&TextFileResponse::truncated>("truncated", Presence::Required)});
  return schema;
}
