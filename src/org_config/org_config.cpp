/*
 * Turns a kind into one of three fixed paths in the Claude home and reads or replaces that file
 * whole. Both commands resolve the path first, so an unknown kind ends the call before a file is
 * touched. A missing file is a normal answer when reading, and writing creates the folder it
 * needs.
 */
#include "org_config/org_config.h"

#include <fmt/format.h>

#include "claude_home/claude_home.h"
#include "core/file_io.h"
#include "storage/file_read.h"
#include "storage/os_error.h"

namespace tolvex::org_config {
namespace fs = std::filesystem;


// The home is looked up before the kind is compared, so without a home even an unknown kind gets
// the home error.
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
  // The stat tells a missing file, answered as {false, ""}, from one that cannot be examined. An
  // existing empty file gives {true, ""}.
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
    // Only ec tells a failure: create_directories also returns false when the folder was already
    // there.
    if (ec) return Errf("Failed to create {}: {}", path.parent_path().string(), storage::os_error_text(ec));
  }
  // One rename: a reader (claude itself) never sees half a configuration.
  // The configuration carries account details, so new files are private.
  mode_t new_mode = kind == "claude-md" ? 0666 : 0600;
  auto written = core::replace_file_atomically_in_steps(path, content, {.new_file_mode = new_mode});
  if (written) return {};
  const auto& e = written.error();
  switch (e.step) {
    case core::AtomicWriteStep::Prepare:
    case core::AtomicWriteStep::WriteTemporary:
      // Up to this step the trouble may lie with the temporary file, so its path is named when
      // there is one; a failed Replace leaves the switch and names the target.
      return Errf("Failed to write {}: {}", e.temporary.empty() ? path.string() : e.temporary.string(), e.text);
    case core::AtomicWriteStep::Replace:
      break;
  }
  return Errf("Failed to replace {}: {}", path.string(), e.text);
}

}  // namespace tolvex::org_config
