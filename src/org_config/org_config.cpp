#include "org_config/org_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "claude_home/claude_home.h"
#include "core/crypto.h"
#include "core/fd.h"
#include "storage/file_read.h"
#include "storage/os_error.h"

namespace tolvex::org_config {
namespace fs = std::filesystem;
using storage::last_os_error;


Result<fs::path> resolve_org_config_path(std::string_view kind) {
  auto home = claude_home::resolve_effective_claude_home();
  if (!home) return Err("Cannot determine claude home directory");
  if (kind == "claude-md") return *home / "CLAUDE.md";
  if (kind == "claude-json") return *home / ".claude.json";
  if (kind == "claude-json-backup") return *home / ".claude.json.org-backup";
  return Errf("Unsupported org config file kind: {}", kind);
}

Result<OrgConfigFileResponse> org_config_file_read(std::string_view kind) {
  fs::path path = TRY(resolve_org_config_path(kind));
  if (int err = storage::stat_error(path); err != 0) {
    if (storage::is_missing_error(err)) return OrgConfigFileResponse{};
    return Errf("Failed to read {}: {}", path.string(), storage::os_error_text(err));
  }
  auto text = storage::read_utf8_file(path);
  if (!text) return Errf("Failed to read {}: {}", path.string(), text.error());
  return OrgConfigFileResponse{true, std::move(*text)};
}

Status org_config_file_write(std::string_view kind, std::string_view content) {
  fs::path path = TRY(resolve_org_config_path(kind));
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Errf("Failed to create {}: {}", path.parent_path().string(), storage::os_error_text(ec));
  }
  // Unique temporary beside the target, then one rename: a reader (claude
  // itself) never sees half a configuration.
  fs::path temp = path;
  temp.replace_extension(fmt::format("org-tmp.{}", crypto::uuid_v4()));
  struct stat st{};
  bool existed = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // The configuration carries account details: new files are private.
  mode_t create_mode = existed || kind != "claude-md" ? 0600 : 0666;
  auto write_failed = [&](const std::string& reason) {
    (void)::unlink(temp.c_str());
    return Errf("Failed to write {}: {}", temp.string(), reason);
  };
  core::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
  if (!fd) return Errf("Failed to write {}: {}", temp.string(), last_os_error());
  if (existed && ::fchmod(fd.get(), st.st_mode & 07777) != 0) return write_failed(last_os_error());
  std::string_view rest = content;
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return write_failed(last_os_error());
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return write_failed(last_os_error());
  fd.reset();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string reason = last_os_error();
    (void)::unlink(temp.c_str());
    return Errf("Failed to replace {}: {}", path.string(), reason);
  }
  return {};
}

}  // namespace tolvex::org_config
