#pragma once
// The globally configured MCP servers: read from Claude's .claude.json, or
// from the application's config.json when that names none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::vendors::mcp_config {

struct GlobalMcpServerEntry {
  std::string name;
  bool enabled = true;
  std::optional<std::string> transport;
  std::optional<std::string> command;
  std::optional<std::string> url;
  std::uint64_t args_count = 0;
  std::string source;
};

// "Failed to read {path}: ..." / "Failed to parse {path}: ...".
Result<nlohmann::json> read_json_file(const std::filesystem::path& path);
// Both layouts of "mcpServers" (a map by name, or a list of server objects),
// sorted by lower-cased name.
Result<std::vector<GlobalMcpServerEntry>> parse_mcp_entries_from_json_value(const nlohmann::json& root,
                                                                             const std::string& source);

// Where the Claude the app runs keeps .claude.json: the effective Claude home
// when CLAUDE_CONFIG_DIR is set (the app sets it per account), else the home folder.
std::optional<std::filesystem::path> claude_json_path();
Result<std::vector<GlobalMcpServerEntry>> list_global_mcp_servers();

}  // namespace tolvex::vendors::mcp_config

TOLVEX_DECLARE_RECORD(tolvex::vendors::mcp_config::GlobalMcpServerEntry);
