#pragma once
// The local work of the file_read and file_write commands (the daemon runs the
// same steps for its methods). Remote forwarding is the caller's.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "files/io.h"
#include "files/policy.h"

namespace tolvex::files {

// Answers the folder of a registered workspace, or nullopt when no workspace
// has that id (the caller copies it out of its state under its lock).
using WorkspacePathLookup = std::function<std::optional<std::string>(const std::string& workspace_id)>;

// Global: the default Codex home ("Unable to resolve CODEX_HOME"); workspace:
// the workspace's folder ("workspaceId is required", "workspace not found").
Result<std::string> resolve_root_core(policy::FileScope scope, const std::optional<std::string>& workspace_id,
                                      const WorkspacePathLookup& lookup);

// A workspace's CLAUDE.md: the root's own, else the one in ".claude". A write
// goes to the file a read answers from.
Result<io::TextFileResponse> read_claude_md_with_fallback(const std::string& root);
Status write_claude_md_with_fallback(const std::string& root, std::string_view content);

Result<io::TextFileResponse> file_read_core(policy::FileScope scope, policy::FileKind kind,
                                            const std::optional<std::string>& workspace_id,
                                            const WorkspacePathLookup& lookup);
Status file_write_core(policy::FileScope scope, policy::FileKind kind, const std::optional<std::string>& workspace_id,
                       std::string_view content, const WorkspacePathLookup& lookup);

}  // namespace tolvex::files
