#pragma once
// The local work of the file_read and file_write commands (the daemon runs the
// same steps for its methods). Remote forwarding is the caller's.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "files/io.h"
#include "files/policy.h"

namespace tolvex::files {

// Where the roots of the two scopes are.
struct AgentFileRoots {
  // The folder of a registered workspace, or nullopt when no workspace has
  // that id (the caller copies it out of its state under its lock).
  std::function<std::optional<std::string>(const std::string& workspace_id)> workspace_path;
  // The default Codex home, or nullopt when there is none.
  std::function<std::optional<std::filesystem::path>()> codex_home;
};

// Global: the default Codex home ("Unable to resolve CODEX_HOME"); workspace:
// the workspace's folder ("workspaceId is required", "workspace not found").
Result<std::string> agent_file_root(policy::FileScope scope, const std::optional<std::string>& workspace_id,
                                      const AgentFileRoots& roots);

// A workspace's CLAUDE.md: the root's own, else the one in ".claude". A write
// goes to the file a read answers from.
Result<io::TextFileResponse> read_claude_md_with_fallback(const std::string& root);
Status write_claude_md_with_fallback(const std::string& root, std::string_view content);

Result<io::TextFileResponse> read_agent_file(policy::FileScope scope, policy::FileKind kind,
                                            const std::optional<std::string>& workspace_id,
                                            const AgentFileRoots& roots);
Status write_agent_file(policy::FileScope scope, policy::FileKind kind, const std::optional<std::string>& workspace_id,
                       std::string_view content, const AgentFileRoots& roots);

}  // namespace tolvex::files
