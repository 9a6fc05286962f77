#include "vantiro_chat/text_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/file_io.h"
#include "core/unicode.h"

namespace tolvex::vantiro_chat {
namespace fs = std::filesystem;
namespace {

// Where a read or a write of `path` lands: links followed; a file not there
// yet is its resolved folder and its name; a dangling link is followed to
// where its target would be made.
Result<fs::path> landing_of(const fs::path& path, int links_left = 40) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  if (!ec) return canonical;
  if (ec != std::errc::no_such_file_or_directory) return Err(core::os_error_text(ec));
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    if (links_left == 0) return Err(core::os_error_text(ELOOP));
    auto target = fs::read_symlink(path, ec);
    if (ec) return Err(core::os_error_text(ec));
    return landing_of(target.is_absolute() ? target : path.parent_path() / target, links_left - 1);
  }
  auto folder = fs::canonical(path.parent_path(), ec);
  if (ec) return Err(core::os_error_text(ec));
  return folder / path.filename();
}

// Inside the folder and not in a repository's own folder below it: a hook
// written there would run with the next git command, and its config may hold
// a credential.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  if (f != folder.end()) return false;
  return std::none_of(p, path.end(), [](const fs::path& part) { return part == ".git"; });
}

}  // namespace

void TextFileGrants::grant_folder(const fs::path& folder) {
  std::error_code ec;
  auto resolved = fs::canonical(folder, ec);
  if (ec) return;
  granted_.with([&](Granted& g) {
    if (std::find(g.folders.begin(), g.folders.end(), resolved) == g.folders.end()) g.folders.push_back(resolved);
  });
}

void TextFileGrants::grant_file(const fs::path& file) {
  auto resolved = landing_of(file);
  if (!resolved) return;
  granted_.with([&](Granted& g) {
    if (std::find(g.files.begin(), g.files.end(), *resolved) == g.files.end()) g.files.push_back(*resolved);
  });
}

Status TextFileGrants::check(const fs::path& path) const {
  auto landing = TRY(landing_of(path));
  bool granted = granted_.with([&](const Granted& g) {
    return std::ranges::any_of(g.folders, [&](const fs::path& f) { return is_within(landing, f); }) ||
           std::ranges::find(g.files, landing) != g.files.end();
  });
  if (!granted) return Err(std::string(kNotGrantedText));
  return {};
}

Result<std::string> read_text_file(std::string_view path_text, const TextFileGrants& grants) {
  if (auto refused = core::refuse_nul_path(path_text); !refused) return Err("读取文件失败：" + refused.error());
  auto path = TRY(core::absolute_path_from_text(path_text, "File path"));
  if (auto allowed = grants.check(path); !allowed) return Err("读取文件失败：" + allowed.error());
  auto bytes = core::read_regular_file_capped(path, kMaxTextFileBytes);
  if (!bytes) return Err("读取文件失败：" + bytes.error());
  if (!unicode::is_valid_utf8(*bytes)) return Err("读取文件失败：stream did not contain valid UTF-8");
  return std::move(*bytes);
}

Status write_text_file(std::string_view path_text, std::string_view content, const TextFileGrants& grants) {
  auto path = TRY(core::absolute_path_from_text(path_text, "File path"));
  // A missing folder is the system's error, as an open of the file would give;
  // the writer never creates one.
  auto parent = path.parent_path();
  struct stat st {};
  if (!parent.empty() && ::stat(parent.c_str(), &st) != 0) return Err(core::os_error_text(errno));
  TRY(grants.check(path));
  return core::replace_file_atomically(path, content, {.through_symlink = true});
}

}  // namespace tolvex::vantiro_chat
