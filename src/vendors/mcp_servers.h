#pragma once
// The globally configured MCP servers: read from Claude's .claude.json, or
// from the application's config.json when that names none.

#include <filesystem>
#include <optional>
#include <vector>

#include "codex/mcp_config.h"
#include "core/result.h"

namespace tolvex::vendors::mcp_config {

using codex::mcp_config::GlobalMcpServerEntry;

// Where the Claude the app runs keeps .claude.json: the effective Claude home
// when CLAUDE_CONFIG_DIR is set (the app sets it per account), else the home folder.
std::optional<std::filesystem::path> claude_json_path();
Result<std::vector<GlobalMcpServerEntry>> list_global_mcp_servers();

}  // namespace tolvex::vendors::mcp_config
