/*
 * Finds the root folder for a file scope and reads or writes the text file that a scope and kind
 * stand for inside it. Both file_read_core and file_write_core resolve the root first, then send a
 * workspace's CLAUDE.md down its own two-place path and take every other file's name, label and
 * flags from the policy. The application state is consulted just for the workspace path, before
 * any file is touched.
 */
#include "command_registry/file_commands.h"

#include <filesystem>

#include "codex/home.h"
#include "state/app_state.h"

namespace tolvex::command_registry {

namespace fs = std::filesystem;
using files::policy::FileKind;
using files::policy::FileScope;

// Global scope ignores workspace_id; otherwise the id must be given and be a key of the workspace
// map.
Result<std::string> resolve_root_core(const state::AppState& state, FileScope scope,
                                      const std::optional<std::string>& workspace_id) {
  if (scope == FileScope::Global) {
    auto home = codex::home::resolve_default_codex_home();
    if (!home) return Err("Unable to resolve CODEX_HOME");
    return home->string();
  }
  if (!workspace_id) return Err("workspaceId is required");
  // The path comes back as a copy, so nothing points into the map once with() returns.
  auto path = state.workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<std::string> {
    auto it = map.find(*workspace_id);
    if (it == map.end()) return std::nullopt;
    return it->second.path;
  });
  if (!path) return Err("workspace not found");
  return *path;
}

Result<files::io::TextFileResponse> read_claude_md_with_fallback(const std::string& root) {
  auto first = files::io::read_text_file_within(root, "CLAUDE.md", false, "workspace root", "CLAUDE.md", false);
  // A root file that is missing and one that fails to read both fall through to the .claude
  // folder.
  if (first && first->exists) return first;
  std::error_code ec;
  fs::path nested = fs::path(root) / ".claude";
  if (fs::is_directory(nested, ec)) {
    auto second =
        files::io::read_text_file_within(nested.string(), "CLAUDE.md", false, "workspace root", "CLAUDE.md", false);
    if (second && second->exists) return second;
  }
  // Whatever went wrong in the nested folder is dropped; the caller gets the root's own error or
  // its response with exists false.
  return first;
}

Status write_claude_md_with_fallback(const std::string& root, std::string_view content) {
  std::error_code ec;
  fs::path nested = fs::path(root) / ".claude";
  // The nested folder is chosen only when it already holds a CLAUDE.md. A failed check sets ec and
  // counts as absent, so the write then goes to the root.
  std::string target = fs::exists(nested / "CLAUDE.md", ec) ? nested.string() : root;
  return files::io::write_text_file_within(target, "CLAUDE.md", content, false, "workspace root", "CLAUDE.md", false);
}

Result<files::io::TextFileResponse> file_read_core(const state::AppState& state, FileScope scope, FileKind kind,
                                                   const std::optional<std::string>& workspace_id) {
  auto root = TRY(resolve_root_core(state, scope, workspace_id));
  if (scope == FileScope::Workspace && kind == FileKind::Claude) return read_claude_md_with_fallback(root);
  auto policy = TRY(files::policy::policy_for(scope, kind));
  return files::io::read_text_file_within(root, policy.file_name, policy.root_may_be_missing, policy.root_label,
                                          policy.file_name, policy.follow_symlink);
}

Status file_write_core(const state::AppState& state, FileScope scope, FileKind kind,
                       const std::optional<std::string>& workspace_id, std::string_view content) {
  auto root = TRY(resolve_root_core(state, scope, workspace_id));
  if (scope == FileScope::Workspace && kind == FileKind::Claude) return write_claude_md_with_fallback(root, content);
  auto policy = TRY(files::policy::policy_for(scope, kind));
  return files::io::write_text_file_within(root, policy.file_name, content, policy.create_root, policy.root_label,
                                           policy.file_name, policy.follow_symlink, policy.secret);
}

}  // namespace tolvex::command_registry
