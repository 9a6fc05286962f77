#pragma once
// The local work of file_read and file_write: the agent instruction files of a
// workspace or of the default Codex home, and Codex's config.toml and
// auth.json, under the fixed file policy.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "files/io.h"
#include "files/policy.h"
#include "types/json_codec.h"

// Scope and kind read as command parameters by their lower-case names.
template <>
struct tolvex::types::EnumTraits<tolvex::files::policy::FileScope> {
  static constexpr std::array<std::string_view, 2> names{"workspace", "global"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::files::policy::FileKind> {
  static constexpr std::array<std::string_view, 4> names{"agents", "claude", "config", "auth"};
};

namespace tolvex::state {
class AppState;
}

namespace tolvex::command_registry {

// The root folder of a request: the workspace's folder ("workspaceId is
// required", "workspace not found") or the default Codex home ("Unable to
// resolve CODEX_HOME").
Result<std::string> resolve_root_core(const state::AppState& state, files::policy::FileScope scope,
                                      const std::optional<std::string>& workspace_id);

// A workspace's CLAUDE.md, or the one in its ".claude" folder when the first is
// missing or unreadable and that folder exists.
Result<files::io::TextFileResponse> read_claude_md_with_fallback(const std::string& root);
// Into ".claude/CLAUDE.md" when that file exists, else the root's CLAUDE.md.
Status write_claude_md_with_fallback(const std::string& root, std::string_view content);

Result<files::io::TextFileResponse> file_read_core(const state::AppState& state, files::policy::FileScope scope,
                                                   files::policy::FileKind kind,
                                                   const std::optional<std::string>& workspace_id);
Status file_write_core(const state::AppState& state, files::policy::FileScope scope, files::policy::FileKind kind,
                       const std::optional<std::string>& workspace_id, std::string_view content);

}  // namespace tolvex::command_registry
